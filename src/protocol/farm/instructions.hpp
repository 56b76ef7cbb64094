// Builders of the protocol program's farm instructions: farm creation, staking and unstaking LP
// tokens, claiming rewards, locking staked LP tokens and claiming them back once the lock ends.
//
// Every instruction's data begins with its 8-byte tag written little-endian, followed by its
// fields, little-endian and packed. The lock and claim-unlocked tags are the first 8 bytes of
// SHA-256("global:lock_lp") and SHA-256("global:claim_unlocked_lp"); the others are fixed values.
//
// Every builder takes the program id it addresses and fills the caller's Instruction completely;
// the layouts are fixed, so no builder can fail. The wallet commands reuse build_farm_claim_ix.
//
// Account lists below: w = writable, s = signer, - = neither.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/instruction.hpp"

namespace vmr {

inline constexpr uint64_t kCreateFarmTag = 0x6D7B0C8E2F1A3D5C;
inline constexpr uint64_t kFarmStakeTag = 0xF8D4E1A7C3B9E2F7;
inline constexpr uint64_t kFarmUnstakeTag = 0x4166BF654E34F8BC;
inline constexpr uint64_t kFarmClaimTag = 0x075762B7E0D6EC9B;
inline constexpr uint64_t kFarmLockTag = 0xFEFB83015F028CEC;
inline constexpr uint64_t kFarmClaimUnlockedTag = 0xCA8593F45CE88B1E;

// Lamports the program moves into the accounts it creates: each is the rent-exempt minimum of
// the account's size (120-byte farm, 165-byte token account, 96-byte user position).
inline constexpr uint64_t kFarmAccountRentLamports = 1'726'080;
inline constexpr uint64_t kFarmVaultRentLamports = 2'039'280;
inline constexpr uint64_t kFarmPositionRentLamports = 1'559'040;

// The addresses and bumps a farm creation names.
struct CreateFarmAccounts {
  Pubkey farm;  // ["farm", pool]
  Pubkey pool;
  Pubkey reward_mint;
  Pubkey payer;
  Pubkey lp_vault;  // ["vault", pool, LP mint]
  Pubkey lp_mint;
  Pubkey reward_vault;  // ["vault", pool, reward mint]
  uint8_t farm_bump = 0;
  uint8_t lp_vault_bump = 0;
  uint8_t reward_vault_bump = 0;
};

// Create a farm. Accounts: farm (w), pool (-), reward_mint (-), payer (s, w), System (-),
// lp_vault (w), lp_mint (-), Token (-), reward_vault (w). Data (59 bytes): tag, reward_rate u64,
// start i64, end i64, u8 farm bump, u64 kFarmAccountRentLamports, u8 LP vault bump,
// u64 kFarmVaultRentLamports, u8 reward vault bump, u64 kFarmVaultRentLamports.
void build_create_farm_ix(Instruction& ix, const Pubkey& program_id, const CreateFarmAccounts& a,
                          uint64_t reward_rate, int64_t start_time, int64_t end_time);

// Stake LP tokens. Accounts: user_position (w), farm (w), user_lp (w), lp_vault (w), owner (s, w),
// Token (-), System (-). Data (25 bytes): tag, amount u64, u8 user position bump,
// u64 kFarmPositionRentLamports.
void build_farm_stake_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                         const Pubkey& farm, const Pubkey& user_lp, const Pubkey& lp_vault,
                         const Pubkey& owner, uint64_t amount, uint8_t position_bump);

// Unstake LP tokens. Accounts: user_position (w), farm (w), pool (-), user_lp (w), lp_vault (w),
// owner (s), Token (-). Data (16 bytes): tag, amount u64.
void build_farm_unstake_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                           const Pubkey& farm, const Pubkey& pool, const Pubkey& user_lp,
                           const Pubkey& lp_vault, const Pubkey& owner, uint64_t amount);

// Claim pending rewards. Accounts: user_position (w), farm (w), pool (-), reward_vault (w),
// user_reward (w), owner (s), Token (-). Data (8 bytes): the tag alone.
void build_farm_claim_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                         const Pubkey& farm, const Pubkey& pool, const Pubkey& reward_vault,
                         const Pubkey& user_reward, const Pubkey& owner);

// Lock staked LP tokens for `duration_seconds`. Accounts: user_position (w), farm (w),
// owner (s, w), System (-). Data (24 bytes): tag, amount u64, duration i64.
void build_farm_lock_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                        const Pubkey& farm, const Pubkey& owner, uint64_t amount,
                        int64_t duration_seconds);

// Claim LP tokens whose lock has ended. The accounts of build_farm_lock_ix. Data (8 bytes): the
// tag alone.
void build_farm_claim_unlocked_ix(Instruction& ix, const Pubkey& program_id,
                                  const Pubkey& user_position, const Pubkey& farm,
                                  const Pubkey& owner);

}  // namespace vmr
