// The pool family's message vocabulary: tiny printers that each write one fixed message, or one
// labelled value, as one line to standard error under the process-wide lock, so lines of
// concurrent writers never interleave. The farm, vpool, market, lottery, cl, governance, ml,
// orderbook, registry, wallet, migrate, pump and flybrain families and the imageboard print the
// same words through these same printers.
//
// The texts live once, in the tables below; each table row declares one printer. Labels carry
// their own trailing blanks so that the values of one block of output line up: the same label
// exists in several widths (the `_wN` suffix), and a block must keep using the width it was
// written with. Printers keep nothing, allocate nothing and swallow write errors (a closed
// standard error drops the line and the command carries on). Error values print as "error."
// followed by the error's name.
//
// Standard output is never written here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.hpp"

namespace vmr {

// Labelled fields with a text value: X(name, label, label width, after the value).
// The width counts the label's characters after any leading newline.
#define VMR_POOL_TEXT_FIELDS(X)                                 \
  X(print_pool_field_w6, "Pool: ", 6, "\n")                     \
  X(print_pool_field_w9, "Pool:    ", 9, "\n")                  \
  X(print_pool_field_w10, "Pool:     ", 10, "\n")               \
  X(print_pool_field_w12, "Pool:       ", 12, "\n")             \
  X(print_pool_field_w13, "Pool:        ", 13, "\n")            \
  X(print_pool_field_w14, "Pool:         ", 14, "\n")           \
  X(print_pool_field_w15, "Pool:          ", 15, "\n")          \
  X(print_address_field_w13, "Address:     ", 13, "\n")         \
  X(print_authority_field_w13, "Authority:   ", 13, "\n")       \
  X(print_paused_field_w13, "Paused:      ", 13, "\n")          \
  X(print_type_field_w11, "Type:      ", 11, "\n")              \
  X(print_pool_pda_field_w12, "  Pool PDA: ", 12, "\n")         \
  X(print_new_authority_field_w15, "New Authority: ", 15, "\n") \
  X(print_pool_address_line, "\nPool address: ", 14, "\n")      \
  X(print_wallet_field, "Wallet: ", 8, "\n")                    \
  X(print_pool_authority_detail, "       Pool authority: ", 23, "\n")

// Labelled fields with a u64 value: X(name, label, label width, after the value).
#define VMR_POOL_U64_FIELDS(X)                                  \
  X(print_amp_field_w13, "Amp:         ", 13, "\n")             \
  X(print_fee_bps_field_w13, "Fee:         ", 13, " bps\n")     \
  X(print_current_amp_field_w13, "Current Amp: ", 13, "\n")     \
  X(print_amount_field_w11, "Amount:    ", 11, "\n")            \
  X(print_min_lp_field_w11, "Min LP:    ", 11, "\n")            \
  X(print_amplification_field_w15, "Amplification: ", 15, "\n") \
  X(print_compute_units_field, "Compute units: ", 15, "\n")

// Labelled fields with a u8 value: X(name, label, label width, after the value).
#define VMR_POOL_U8_FIELDS(X) X(print_bump_field_w12, "  Bump:     ", 12, "\n\n")

// Dry-run mode lines: "Mode:" padded to the block's label width, then "DRY RUN\n".
// X(name, text, label width).
#define VMR_POOL_DRY_RUN_LINES(X)                          \
  X(print_dry_run_mode_w6, "Mode: DRY RUN\n", 6)           \
  X(print_dry_run_mode_w10, "Mode:     DRY RUN\n", 10)     \
  X(print_dry_run_mode_w11, "Mode:      DRY RUN\n", 11)    \
  X(print_dry_run_mode_w12, "Mode:       DRY RUN\n", 12)   \
  X(print_dry_run_mode_w13, "Mode:        DRY RUN\n", 13)  \
  X(print_dry_run_mode_w14, "Mode:         DRY RUN\n", 14) \
  X(print_dry_run_mode_w15, "Mode:          DRY RUN\n", 15)

// Fixed messages, headings, notes and option help lines: X(name, text).
#define VMR_POOL_FIXED_MESSAGES(X)                                                                 \
  X(print_error_pool_address_required, "Error: Pool address required\n")                           \
  X(print_error_two_mints_required, "Error: Two mint addresses required\n")                        \
  X(print_error_invalid_mint0, "Error: Invalid mint0 address\n")                                   \
  X(print_error_invalid_mint1, "Error: Invalid mint1 address\n")                                   \
  X(print_error_encoding_pda, "Error encoding PDA\n")                                              \
  X(print_error_no_keypair, "Error: No keypair specified.\n")                                      \
  X(print_error_no_keypair_hint, "Error: No keypair specified. Use --keypair or set in config.\n") \
  X(print_error_no_keypair_env_hint,                                                               \
    "Error: No keypair specified. Use --keypair or set VELMOR_KEYPAIR.\n")                         \
  X(print_token_choice_hint,                                                                       \
    "Use a known symbol (SOL, USDC, USDT, ...) or a valid base58 mint address.\n")                 \
  X(print_error_no_amount, "Error: No amount provided.\n")                                         \
  X(print_error_amount_not_positive, "Error: Amount must be positive.\n")                          \
  X(print_error_quote_args_required, "Error: Pool address, direction, and amount required\n")      \
  X(print_error_invalid_pool_address_bare, "Error: Invalid pool address\n")                        \
  X(print_error_bad_direction, "Error: Direction must be '0to1' or '1to0'\n")                      \
  X(print_error_invalid_amount_bare, "Error: Invalid amount\n")                                    \
  X(print_error_not_a_pool, "Error: Invalid pool data - not an Velmor pool\n")                     \
  X(print_error_pool_paused, "Error: Pool is paused by admin\n")                                   \
  X(print_error_token0_ata, "Error: Failed to derive token 0 ATA\n")                               \
  X(print_error_token1_ata, "Error: Failed to derive token 1 ATA\n")                               \
  X(print_error_lp_ata, "Error: Failed to derive LP token ATA\n")                                  \
  X(print_error_pool_not_found, "Error: Pool not found\n")                                         \
  X(print_error_invalid_pool_data, "Error: Invalid pool data\n")                                   \
  X(print_error_not_pool_authority, "Error: Wallet is not pool authority.\n")                      \
  X(print_error_fetch_pool_account_failed, "Error: Failed to fetch pool account\n")                \
  X(print_error_pool_account_not_found, "Error: Pool account not found\n")                         \
  X(print_error_npool_too_small, "Error: Account too small for N-pool (expected 2048 bytes)\n")    \
  X(print_error_user_input_ata, "Failed to derive user input ATA\n")                               \
  X(print_error_user_lp_ata, "Failed to derive user LP ATA\n")                                     \
  X(print_options_heading, "\nOptions:\n")                                                         \
  X(print_creating_pool_heading, "\n=== Creating Pool ===\n\n")                                    \
  X(print_initiate_authority_transfer_heading, "\n=== INITIATE AUTHORITY TRANSFER ===\n")          \
  X(print_complete_authority_transfer_heading, "\n=== COMPLETE AUTHORITY TRANSFER ===\n")          \
  X(print_cancel_authority_transfer_heading, "\n=== CANCEL AUTHORITY TRANSFER ===\n")              \
  X(print_flash_loan_heading, "\n=== FLASH LOAN ===\n")                                            \
  /* The first line of a two-line note; the caller writes the second. */                           \
  X(print_timelock_note, "\nThis starts a 1-hour timelock. After the timelock expires,\n")         \
  X(print_keypair_option_help, "  -k, --keypair      Path to keypair file\n")                      \
  X(print_dry_run_option_help, "  --dry-run          Simulate without sending\n")

// Messages with one text value between two literals: X(name, before, after).
#define VMR_POOL_TEXT_MESSAGES(X)                                                    \
  X(print_error_invalid_pool_address, "Error: Invalid pool address: ", "\n")         \
  X(print_error_invalid_pool_address_quoted, "Error: Invalid pool address '", "'\n") \
  X(print_invalid_pool_address, "Invalid pool address: ", "\n")                      \
  X(print_pool_not_found, "Pool not found: ", "\n")                                  \
  X(print_invalid_amp_value, "Invalid amp value: ", "\n")                            \
  X(print_error_pool_already_exists, "Error: Pool already exists at ", "\n")         \
  X(print_error_unresolved_token, "Error: Could not resolve token '", "'.\n")        \
  X(print_error_invalid_amount_quoted, "Error: Invalid amount '", "'\n")             \
  X(print_invalid_amount, "Invalid amount: ", "\n")                                  \
  X(print_invalid_min_lp, "Invalid min-lp: ", "\n")                                  \
  X(print_error_invalid_duration, "Error: Invalid duration '", "'\n")                \
  X(print_error_pool_not_found_at, "Error: Pool not found at ", "\n")                \
  X(print_fetching_pool, "Fetching pool ", "...\n\n")                                \
  X(print_progress_label, "", "...\n")                                               \
  X(print_dry_run_would_succeed, "\n[DRY RUN] Would succeed: ", "\n")                \
  X(print_arrow_line, "  -> ", "\n\n")                                               \
  X(print_step_ok, "     OK: ", "\n")                                                \
  X(print_step_unconfirmed, "     SENT but NOT confirmed: ", "\n")                   \
  X(print_step_failed, "     FAILED: ", "\n")

// Messages with one error value ("error.<Name>"): X(name, before, after).
#define VMR_POOL_ERROR_MESSAGES(X)                                            \
  X(print_error_fetching_pool, "Error fetching pool: ", "\n")                 \
  X(print_error_parsing_pool_data, "Error parsing pool data: ", "\n")         \
  X(print_error_deriving_pda, "Error deriving PDA: ", "\n")                   \
  X(print_keypair_load_failed, "Failed to load keypair: ", "\n")              \
  X(print_error_keypair_load_failed, "Error: Failed to load keypair: ", "\n") \
  X(print_error_fetch_pool_failed, "Error: Failed to fetch pool: ", "\n")

// Messages with one u64 value: X(name, before, after).
#define VMR_POOL_U64_MESSAGES(X)                                                           \
  X(print_error_amp_out_of_range, "Error: Amp must be between 1 and 100,000. Got: ", "\n") \
  /* The value is the token index. */                                                      \
  X(print_error_user_token_ata, "Failed to derive user ATA for token ", "\n")

#define VMR_POOL_DECLARE_NONE(name, ...) void name();
#define VMR_POOL_DECLARE_TEXT(name, ...) void name(std::string_view text);
#define VMR_POOL_DECLARE_U64(name, ...) void name(uint64_t value);
#define VMR_POOL_DECLARE_U8(name, ...) void name(uint8_t value);
#define VMR_POOL_DECLARE_ERROR(name, ...) void name(Error error);
VMR_POOL_TEXT_FIELDS(VMR_POOL_DECLARE_TEXT)
VMR_POOL_U64_FIELDS(VMR_POOL_DECLARE_U64)
VMR_POOL_U8_FIELDS(VMR_POOL_DECLARE_U8)
VMR_POOL_DRY_RUN_LINES(VMR_POOL_DECLARE_NONE)
VMR_POOL_FIXED_MESSAGES(VMR_POOL_DECLARE_NONE)
VMR_POOL_TEXT_MESSAGES(VMR_POOL_DECLARE_TEXT)
VMR_POOL_ERROR_MESSAGES(VMR_POOL_DECLARE_ERROR)
VMR_POOL_U64_MESSAGES(VMR_POOL_DECLARE_U64)
#undef VMR_POOL_DECLARE_NONE
#undef VMR_POOL_DECLARE_TEXT
#undef VMR_POOL_DECLARE_U64
#undef VMR_POOL_DECLARE_U8
#undef VMR_POOL_DECLARE_ERROR

// Printers with several values, in the order they appear in the line.

// "Error: Insufficient LP balance. Have " + have + ", need " + need + "\n"
void print_error_insufficient_lp_balance(uint64_t have, uint64_t need);

// "Error: Failed to load keypair from '" + path + "': " + error + "\n"
void print_error_keypair_load_failed_from(std::string_view path, Error error);

// "  -> " + symbol + " (decimals=" + decimals + ", mint=" + mint + ")\n\n"
void print_resolved_token_line(std::string_view symbol, uint8_t decimals, std::string_view mint);

// Writes text unchanged, with no label and no newline: prompts, glyphs and pieces of lines the
// caller assembles.
void print_text_fragment(std::string_view text);

// "  " + label + ": " + amount with 6 decimals + " (" + raw + " raw)\n". amount is already scaled
// to whole tokens; raw is the unscaled figure.
void print_amount_line(std::string_view label, double amount, uint64_t raw);

// Size of the buffer format_amount_prompt fills.
inline constexpr size_t kAmountPromptCapacity = 128;

// Formats "Amount of " + symbol + " (human, e.g. 1.5): " into buffer and returns the written
// text, a view into buffer. Fails with NoSpaceLeft when the prompt needs more than 128 bytes.
// Writes nothing to standard error: the caller prints the prompt.
Result<std::string_view> format_amount_prompt(std::span<char, kAmountPromptCapacity> buffer,
                                              std::string_view symbol);

// A check as well as a printer: a non-zero value succeeds silently; zero prints
// "Error: " + name + " cannot be zero\n" and fails with ZeroAmount.
Result<void> print_error_cannot_be_zero(uint64_t value, std::string_view name);

}  // namespace vmr
