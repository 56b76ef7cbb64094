// Builders of the protocol program's four lottery instructions as the `lottery` commands send
// them: create, enter, draw and claim. Each takes the program id it addresses and fills the
// caller's Instruction completely; every layout is fixed, so none can fail.
//
// Data opens with the 8-byte tag written little-endian; integers are little-endian and packed.
// Account lists below: w = writable, s = signer, - = neither.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/instruction.hpp"

namespace vmr {

// The enter and draw tags are the first 8 bytes of SHA-256("global:enter_lottery") and
// SHA-256("global:draw_lottery") read little-endian; create and claim are fixed values.
inline constexpr uint64_t kLotteryCreateTag = 0xD1C9E7F5A3B8E2D4;
inline constexpr uint64_t kLotteryEnterTag = 0xE795383A4EEF48FC;
inline constexpr uint64_t kLotteryDrawTag = 0x1361225A4D7CBC11;
inline constexpr uint64_t kLotteryClaimTag = 0x7E7B5E3F15F93CF4;

// Sizes of the accounts the commands create before the protocol instruction.
inline constexpr uint64_t kLotteryAccountSpace = 152;
inline constexpr uint64_t kLotteryVaultSpace = 165;  // an SPL token account
inline constexpr uint64_t kLotteryEntrySpace = 88;

// The client's half of the draw's randomness: Unix seconds XOR 0xDEADBEEF. The program mixes it
// with the SlotHashes sysvar.
uint64_t lottery_draw_seed(int64_t now_unix_seconds);

// Create. Accounts: lottery (w), pool (-), vault (w), authority (sw), System program (-).
// Data (24 bytes): tag, ticket price u64 (raw LP units), end time i64 (Unix seconds).
void build_lottery_create_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                             const Pubkey& pool, const Pubkey& vault, const Pubkey& authority,
                             uint64_t ticket_price, int64_t end_time);

// Enter. Accounts: lottery (w), entry (w), buyer (sw), buyer's LP token account (w), vault (w),
// SPL Token program (-). Data (16 bytes): tag, ticket count u64.
void build_lottery_enter_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                            const Pubkey& entry, const Pubkey& buyer,
                            const Pubkey& buyer_lp_account, const Pubkey& vault,
                            uint64_t ticket_count);

// Draw. Accounts: lottery (w), authority (sw), SlotHashes sysvar (-). Data (16 bytes): tag,
// client seed u64.
void build_lottery_draw_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                           const Pubkey& authority, uint64_t seed);

// Claim. Accounts: lottery (w), the caller's entry (w), caller (sw), caller's LP token account (w),
// vault (w), pool (-), SPL Token program (-). Data (8 bytes): the tag alone.
void build_lottery_claim_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                            const Pubkey& entry, const Pubkey& caller,
                            const Pubkey& caller_lp_account, const Pubkey& vault,
                            const Pubkey& pool);

}  // namespace vmr
