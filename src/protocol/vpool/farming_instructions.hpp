// Builders of the virtual-pool program's commit-reveal farming instructions: creating a graduated
// pool's farm state, committing to a secret, and revealing it to pay the leaderboard's winners.
//
// Data begins with the 8-byte tag written little-endian; fields follow little-endian and packed.
// Account lists: w = writable, s = signer, - = neither.
#pragma once

#include <cstdint>
#include <span>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "protocol/vpool/vp_hash.hpp"

namespace vmr {

inline constexpr uint64_t kVpoolFarmInitTag = 0x7670666e69740000;
inline constexpr uint64_t kVpoolFarmCommitTag = 0x7670666d63740000;
inline constexpr uint64_t kVpoolFarmRevealTag = 0x7670667265760000;

// The farm state account finit creates before the program fills it.
inline constexpr uint64_t kFarmStateLamports = 6'400'000;
// The reveal passes at most this many accounts after its six fixed ones.
inline constexpr size_t kFarmRevealMaxExtras = 10;

// The accounts of a farm init, in their order.
struct VpoolFarmInitAccounts {
  Pubkey global;            // (w)
  Pubkey farm_state;        // the new farm state (w)
  Pubkey user;              // (s, w)
  Pubkey amm_pool;          // the graduated token's AMM pool (w); System (-) follows
  Pubkey treasury;          // ["treasury", pool id] (w)
  Pubkey farm_vault;        // ["farmvault", pool id] (w)
  Pubkey real_mint;         // (-); Token (-) follows
  Pubkey vestake_vault;     // ["vestake", pool id] (w)
  Pubkey pool_token_vault;  // the AMM pool's token account of the real mint (w)
  Pubkey pool_wsol_vault;   // the AMM pool's wrapped-SOL account (w)
  Pubkey lp_mint;           // the AMM pool's LP mint (w)
  Pubkey user_lp;           // the user's token account of that LP mint (w)
};

// Link a graduated pool to its AMM pool and farm state. Accounts: global (w), farm_state (w),
// user (s, w), amm_pool (w), System (-), treasury (w), farm_vault (w), real_mint (-), Token (-),
// vestake_vault (w), pool_token_vault (w), pool_wsol_vault (w), lp_mint (w), user_lp (w).
// Data (12 bytes): tag, slot index u32.
void build_vpool_farm_init_ix(Instruction& ix, const Pubkey& program_id,
                              const VpoolFarmInitAccounts& a, uint32_t slot);

// The accounts of a farm commit, in their order.
struct VpoolFarmCommitAccounts {
  Pubkey farm_state;       // (w)
  Pubkey user;             // (s)
  Pubkey user_real_token;  // the user's token account of the slot's real mint (-)
  Pubkey protocol_config;  // ["pconfig"] (-)
  Pubkey idl_pool;         // the configuration's idl_pool (-)
  Pubkey user_idl_lp;      // the user's token account of idl_lp (-)
  Pubkey user_idl_bags;    // the user's token account of idl_bags (w)
  Pubkey deposit_vault;    // the token account of ["vpmint", pool id] for idl_bags (w); Token (-)
};

// Record a commitment. Accounts: the fields above in order, then Token (-). Data (40 bytes): tag,
// the 32-byte commitment.
void build_vpool_farm_commit_ix(Instruction& ix, const Pubkey& program_id,
                                const VpoolFarmCommitAccounts& a, const Bytes32& commitment);

// The fixed accounts of a farm reveal, in their order.
struct VpoolFarmRevealAccounts {
  Pubkey farm_state;  // (w)
  Pubkey user;        // (s)
  Pubkey real_mint;   // (w); SlotHashes (-) follows
  Pubkey vpmint;      // ["vpmint", pool id] (-); Token (-) follows
};

// Reveal `secret` (32 zero bytes on the SlotHashes-only path). Accounts: farm_state (w), user (s),
// real_mint (w), SlotHashes sysvar (-), vpmint (-), Token (-), then each of `extras` (w), in order.
// Data (40 bytes): tag, the 32 secret bytes. Error: InvalidArgument with more than
// kFarmRevealMaxExtras extras (the record is then left empty).
Result<void> build_vpool_farm_reveal_ix(Instruction& ix, const Pubkey& program_id,
                                        const VpoolFarmRevealAccounts& a,
                                        std::span<const Pubkey> extras, const Bytes32& secret);

}  // namespace vmr
