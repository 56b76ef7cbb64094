// The three instructions of a pool's AI fee manager as the `aifee` commands send them: create the
// manager, push a new fee, set the fee bounds. The program keeps the state and enforces the
// bounds; the manager's address is the user's.
//
// Data begins with the 8-byte tag written little-endian; integers after it are little-endian.
// Account lists: w = writable, s = signer, - = neither.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/instruction.hpp"

namespace vmr {

// "initaife", "updaifee", "cfgaifee" read from the most significant byte down.
inline constexpr uint64_t kAiFeeInitTag = 0x696E697461696665;
inline constexpr uint64_t kAiFeeUpdateTag = 0x7570646169666565;
inline constexpr uint64_t kAiFeeConfigTag = 0x6366676169666565;

// Init. Accounts: AI fee account (w), pool (w), payer (s, w), System program (-). Data: the tag.
void build_aifee_init_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& ai_fee,
                         const Pubkey& pool, const Pubkey& payer);

// Update. Accounts: AI fee account (w), pool (w), payer (s). Data (10 bytes): tag; fee bps u16
// at 8.
void build_aifee_update_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& ai_fee,
                           const Pubkey& pool, const Pubkey& payer, uint16_t fee_bps);

// Config. Accounts: AI fee account (w), pool (w), payer (s). Data (12 bytes): tag; minimum fee bps
// u16 at 8; maximum fee bps u16 at 10.
void build_aifee_config_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& ai_fee,
                           const Pubkey& pool, const Pubkey& payer, uint16_t min_bps,
                           uint16_t max_bps);

}  // namespace vmr
