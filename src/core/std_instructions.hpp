// Builders for the instructions of Solana's public programs that the protocol's transactions
// carry: System, Associated Token Account, SPL Token and ComputeBudget. Each fills the caller's
// Instruction completely (program id, counts, accounts, data) and cannot fail: every layout is
// fixed and within the capacities. Integers in instruction data are little-endian.
#pragma once

#include <cstdint>
#include <optional>

#include "core/base58.hpp"
#include "core/instruction.hpp"

namespace vmr {

// System CreateAccount: from (s, w), new_account (s, w); data u32 0, u64 lamports, u64 space,
// owner (52 bytes).
void build_system_create_account_ix(Instruction& ix, const Pubkey& from, const Pubkey& new_account,
                                    uint64_t lamports, uint64_t space, const Pubkey& owner);

// System Transfer: from (s, w), to (w); data u32 2, u64 lamports (12 bytes).
void build_system_transfer_ix(Instruction& ix, const Pubkey& from, const Pubkey& to,
                              uint64_t lamports);

// Associated Token Account Create: payer (s, w), derive_ata(owner, mint, token_program) (w),
// owner, mint, System program, token_program (read-only); no data.
void build_ata_create_ix(Instruction& ix, const Pubkey& payer, const Pubkey& owner,
                         const Pubkey& mint, const Pubkey& token_program);

// As build_ata_create_ix with one data byte, 1 (CreateIdempotent): succeeds when the account
// already exists.
void build_ata_create_idempotent_ix(Instruction& ix, const Pubkey& payer, const Pubkey& owner,
                                    const Pubkey& mint, const Pubkey& token_program);

// The SPL Token builders below name the SPL Token program, never Token-2022, unless they say
// otherwise.

// MintTo: mint (w), destination (w), authority (s); data u8 7, u64 amount.
void build_token_mint_to_ix(Instruction& ix, const Pubkey& mint, const Pubkey& destination,
                            const Pubkey& authority, uint64_t amount);

// Transfer: source (w), destination (w), owner (s); data u8 3, u64 amount.
void build_token_transfer_ix(Instruction& ix, const Pubkey& source, const Pubkey& destination,
                             const Pubkey& owner, uint64_t amount);

// SyncNative: the wrapped-SOL token account (w); data u8 17. Makes the token balance follow the
// lamports just transferred into the account.
void build_token_sync_native_ix(Instruction& ix, const Pubkey& account);

// CloseAccount: account (w), destination of its lamports (w), owner (s); data u8 9. The one
// builder here that takes its token program: an account is closed by the program that keeps it
// (SPL Token or Token-2022, the same layout).
void build_token_close_account_ix(Instruction& ix, const Pubkey& account, const Pubkey& destination,
                                  const Pubkey& owner, const Pubkey& token_program);

// InitializeMint2: the mint (w); data u8 20, u8 decimals, mint authority, then the freeze
// authority as an option: u8 0 (35 bytes) or u8 1 and the key (67 bytes).
void build_token_initialize_mint2_ix(Instruction& ix, const Pubkey& mint, uint8_t decimals,
                                     const Pubkey& mint_authority,
                                     const std::optional<Pubkey>& freeze_authority = std::nullopt);

// InitializeAccount3: the token account (w), its mint (read-only); data u8 18, owner (33 bytes).
void build_token_initialize_account3_ix(Instruction& ix, const Pubkey& account, const Pubkey& mint,
                                        const Pubkey& owner);

// ComputeBudget SetComputeUnitLimit: no accounts; data u8 2, u32 units (5 bytes).
void build_set_compute_unit_limit_ix(Instruction& ix, uint32_t units);

// ComputeBudget SetComputeUnitPrice: no accounts; data u8 3, u64 micro-lamports per compute unit
// (9 bytes).
void build_set_compute_unit_price_ix(Instruction& ix, uint64_t micro_lamports);

}  // namespace vmr
