// Builders of the protocol program's virtual-pool launch and trading instructions: create a pool
// in a free slot of the global account, add a slot, buy and sell against a slot's curve,
// graduate a launch (or settle a market slot with its outcome), claim vested tokens, flush a stale
// slot, claim the creator's vesting and hand the creator role to another key.
//
// Every instruction's data begins with its 8-byte tag written little-endian, followed by its
// fields, little-endian and packed. Every builder takes the program id it addresses and fills the
// caller's Instruction completely; the layouts are fixed, so no builder can fail.
//
// Account lists below: w = writable, s = signer, - = neither. "System" is the System program,
// "Token" SPL Token; the other addresses are those of protocol/vpool/addresses.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base58.hpp"
#include "core/instruction.hpp"

namespace vmr {

inline constexpr uint64_t kVpoolCreateTag = 0x7670637265617465;
inline constexpr uint64_t kVpoolExpandTag = 0x76706578706e6400;
inline constexpr uint64_t kVpoolBuyTag = 0x7670627579000000;
inline constexpr uint64_t kVpoolSellTag = 0x767073656c6c0000;
inline constexpr uint64_t kVpoolGraduateTag = 0x7670677261640000;
inline constexpr uint64_t kVpoolClaimTag = 0x7670636c61696d00;
inline constexpr uint64_t kVpoolFlushTag = 0x7670666c75736800;
inline constexpr uint64_t kVpoolClaimCreatorTag = 0x636c61696d637274;
inline constexpr uint64_t kVpoolDelegateCreatorTag = 0x767064656c656774;

// What a slot created by the create instruction holds: a token launch, or one of the two kinds
// of YES/NO market that live in the same account.
inline constexpr uint8_t kVpoolKindLaunch = 0;
inline constexpr uint8_t kVpoolKindPredictionMarket = 1;
inline constexpr uint8_t kVpoolKindBinaryOption = 2;

inline constexpr size_t kVpoolCreateDataSize = 202;
inline constexpr size_t kVpoolNameBytes = 32;
inline constexpr size_t kVpoolSymbolBytes = 8;
inline constexpr size_t kVpoolUriBytes = 128;

// The fields of a created pool.
struct VpoolCreateParams {
  std::string_view name;       // its first 32 bytes are sent, zero-padded
  std::string_view symbol;     // its first 8 bytes are sent, zero-padded
  uint64_t base_price = 1000;  // lamports per whole token (a market: the starting price)
  uint64_t slope = 100;
  uint64_t total_supply = 1'000'000'000'000'000'000;  // raw units (a market: its shares)
  uint8_t creator_pct = 5;  // the creator's allocation; the program refuses more than 5
  uint8_t pool_kind = kVpoolKindLaunch;
};

// The 202 data bytes of the create instruction: tag; name at 8 (32 bytes); symbol at 40 (8);
// metadata URI at 48 (128, left zero); base price u64 at 176; slope u64 at 184; total supply u64
// at 192; creator percent u8 at 200; pool kind u8 at 201. A binary option appends its own fields
// to these bytes.
std::array<uint8_t, kVpoolCreateDataSize> vpool_create_data(const VpoolCreateParams& p);

// Create a pool in a free slot. Accounts: global (w), user (s, w), System (-). Data: the 202 bytes
// of vpool_create_data.
void build_vpool_create_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                           const Pubkey& user, const VpoolCreateParams& p);

// Add one 10,240-byte free slot to the global account, paid by the user. Accounts as create.
// Data (8 bytes): the tag alone.
void build_vpool_expand_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                           const Pubkey& user);

enum class VpoolSide : uint8_t { Buy, Sell };

// What a guarded trade makes the program check: the slot still holds pool `pool_id`, and the
// trade yields at least `min_out`.
struct VpoolTradeGuard {
  uint32_t pool_id = 0;
  uint64_t min_out = 0;
};

// Buy (spend `amount` lamports) or sell (`amount` raw tokens) on slot `slot_index`. Accounts:
// global (w), user (s, w), System (-). Data: tag (buy or sell); slot u32 at 8; amount u64 at 12
// (20 bytes); with a guard also pool id u32 at 20 and minimum output u64 at 24 (32 bytes).
void build_vpool_trade_ix(Instruction& ix, const Pubkey& program_id, VpoolSide side,
                          const Pubkey& global, const Pubkey& user, uint32_t slot_index,
                          uint64_t amount, const std::optional<VpoolTradeGuard>& guard);

// The accounts of a launch's graduation.
struct VpoolGraduateAccounts {
  Pubkey global;
  Pubkey user;
  Pubkey mint;  // ["vpmint", pool id]
  uint8_t mint_bump = 0;
  Pubkey treasury;  // ["treasury", pool id]
};

// Graduate a launch to a real pool. Accounts: global (w), user (s, w), mint (w), the mint again
// (-), Token (-), System (-) four times, treasury (w): ten metas, which a message compiles to
// fewer keys (each key once, flags merged). Data (13 bytes): tag; slot u32 at 8; mint bump u8 at
// 12.
void build_vpool_graduate_ix(Instruction& ix, const Pubkey& program_id,
                             const VpoolGraduateAccounts& a, uint32_t slot_index);

// Settle a prediction-market slot with its outcome (0: NO wins, 1: YES wins) under the graduate
// tag. Accounts: global (w), resolver (s, w), System (-). Data (14 bytes): tag; slot u32 at 8; 0
// at 12 (where a launch carries its mint bump); outcome u8 at 13.
void build_vpool_graduate_outcome_ix(Instruction& ix, const Pubkey& program_id,
                                     const Pubkey& global, const Pubkey& resolver,
                                     uint32_t slot_index, uint8_t outcome);

// The accounts of a holder's vesting claim.
struct VpoolClaimAccounts {
  Pubkey global;
  Pubkey holder_claim;  // ["vpclaim", pool id, user]
  Pubkey real_mint;     // the slot's graduated token mint
  Pubkey user_token;    // the user's associated token account of real_mint
  Pubkey user;
  Pubkey mint_authority;  // ["vpmint", pool id]
  Pubkey treasury;        // ["treasury", pool id]
};

// Claim vested tokens. Accounts: global (w), holder claim (w), real mint (w), user token (w),
// user (s, w), mint authority (-), Token (-), System (-), treasury (w). Data (12 bytes): tag;
// slot u32 at 8.
void build_vpool_claim_ix(Instruction& ix, const Pubkey& program_id, const VpoolClaimAccounts& a,
                          uint32_t slot_index);

// Flush a stale slot; the user earns 0.1% of the pool's SOL. Accounts: global (w), user (s, w),
// System (-). Data (12 bytes): tag; slot u32 at 8.
void build_vpool_flush_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                          const Pubkey& user, uint32_t slot_index);

// Claim the creator's vesting. Accounts: global (w), creator claim ["vpclaim", global, slot,
// user] (w), user (s, w), System (-). Data (12 bytes): tag; slot u32 at 8.
void build_vpool_claim_creator_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                  const Pubkey& creator_claim, const Pubkey& user,
                                  uint32_t slot_index);

// Hand the creator role of a slot to `new_authority`. Accounts: global (w), user, the current
// creator (s, w), new authority (-). Data (12 bytes): tag; slot u32 at 8.
void build_vpool_delegate_creator_ix(Instruction& ix, const Pubkey& program_id,
                                     const Pubkey& global, const Pubkey& user,
                                     const Pubkey& new_authority, uint32_t slot_index);

}  // namespace vmr
