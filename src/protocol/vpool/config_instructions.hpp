// Builders of the virtual-pool program's administrative and ve-staking instructions: creating the
// global virtual-pool account, creating and updating the protocol configuration, withdrawing the
// fees the global account holds, and locking a graduated pool's tokens into its ve-stake vault and
// taking them back.
//
// Data begins with the 8-byte tag written little-endian; fields follow little-endian and packed.
// Every builder takes the program id it addresses and fills the caller's Instruction completely;
// the layouts are fixed, so no builder can fail. Account lists: w = writable, s = signer,
// - = neither.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/instruction.hpp"
#include "protocol/vpool/protocol_config.hpp"

namespace vmr {

inline constexpr uint64_t kInitVpoolGlobalTag = 0x696e6974676c6f62;
inline constexpr uint64_t kInitProtocolConfigTag = 0x696e697470636667;
inline constexpr uint64_t kUpdateProtocolConfigTag = 0x7570647063666700;
inline constexpr uint64_t kVpoolWithdrawFeeTag = 0x767077666565;  // data bytes 6 and 7 are zero
inline constexpr uint64_t kVeStakeTag = 0x76657374616b6500;
inline constexpr uint64_t kVeUnstakeTag = 0x7665756e73746b00;

// The rent-exempt minimum of one 10,240-byte slot, (10,240 + 128) x 6,960 lamports, which the
// program moves into the global account when it creates it.
inline constexpr uint64_t kVpoolGlobalRentLamports = 72'161'280;
// The genesis parameter every protocol configuration is created with.
inline constexpr uint64_t kProtocolConfigGenesisValue = 2'100'000;

// What a ve position account is created with before the ve-stake instruction fills it.
inline constexpr uint64_t kVePositionLamports = 2'000'000;
inline constexpr uint64_t kVePositionSize = 128;

// Create the global virtual-pool account. Accounts: global (w), payer (s, w), system (-).
// Data (17 bytes): tag, the global address's bump u8, kVpoolGlobalRentLamports u64.
void build_init_vpool_global_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                const Pubkey& payer, const Pubkey& system, uint8_t bump);

// Create the protocol configuration with the payer's key in all four key fields. Accounts:
// config (w), payer (s, w), System (-). Data (144 bytes): tag, kProtocolConfigGenesisValue u64,
// then the payer's key at 16, 48, 80 and 112.
void build_init_protocol_config_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& config,
                                   const Pubkey& payer);

// Set the configuration's four keys. Accounts: config (w), signer (s, w). Data (136 bytes): tag,
// idl_bags, idl_pump, idl_pool, idl_lp.
void build_update_protocol_config_ix(Instruction& ix, const Pubkey& program_id,
                                     const Pubkey& config, const Pubkey& signer,
                                     const ProtocolConfigKeys& keys);

// Withdraw `amount` lamports of the global account's fees. Accounts: global (w), signer (s, w).
// Data (16 bytes): tag, amount u64.
void build_vpool_withdraw_fee_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                 const Pubkey& signer, uint64_t amount);

// The accounts of a ve-stake, in their order.
struct VeStakeAccounts {
  Pubkey position;       // the new ve position account (w)
  Pubkey global;         // (-)
  Pubkey real_mint;      // the graduated pool's mint (-)
  Pubkey user_token;     // the user's token account of that mint (w)
  Pubkey user;           // (s, w)
  Pubkey farm_state;     // (w)
  Pubkey vestake_vault;  // ["vestake", pool id] (w); Token (-) comes before it
};

// Lock `amount` raw tokens for `duration_seconds`. Accounts: position (w), global (-), real_mint
// (-), user_token (w), user (s, w), farm_state (w), Token (-), vestake_vault (w). Data (28 bytes):
// tag, amount u64, duration i64, slot index u32.
void build_vestake_ix(Instruction& ix, const Pubkey& program_id, const VeStakeAccounts& a,
                      uint64_t amount, int64_t duration_seconds, uint32_t slot);

// The accounts of a ve-unstake, in their order.
struct VeUnstakeAccounts {
  Pubkey position;       // (w)
  Pubkey global;         // (-)
  Pubkey real_mint;      // (-)
  Pubkey user_token;     // (w)
  Pubkey user;           // (s, w)
  Pubkey vpmint;         // ["vpmint", pool id] (-)
  Pubkey farm_state;     // (w)
  Pubkey vestake_vault;  // (w); Token (-) comes before it
};

// Take a ve position's tokens back. Accounts: position (w), global (-), real_mint (-),
// user_token (w), user (s, w), vpmint (-), farm_state (w), Token (-), vestake_vault (w).
// Data (12 bytes): tag, slot index u32.
void build_veunstake_ix(Instruction& ix, const Pubkey& program_id, const VeUnstakeAccounts& a,
                        uint32_t slot);

}  // namespace vmr
