// The built-in table of 73 well-known Solana tokens, its look-ups, and the parts of resolving a
// user's token argument (a symbol or a mint address) that need no network: the table, and the
// judgement of a fetched account as a mint.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/well_known.hpp"

namespace vmr {

struct KnownToken {
  std::string_view symbol;  // as the user types it; case matters ("wBTC" is not "WBTC")
  std::string_view name;
  std::string_view mint;  // base58, 32 bytes decoded
  uint8_t decimals = 0;
  std::array<uint8_t, 4> mint_prefix{};  // first four bytes of the decoded mint
};

inline constexpr size_t kKnownTokenCount = 73;
inline constexpr std::string_view kWrappedSolMintText =
    "So11111111111111111111111111111111111111112";
// Symbol of a mint that is not in the table.
inline constexpr std::string_view kUnknownTokenSymbol = "???";

// The table in its fixed order (listings show it in this order).
std::span<const KnownToken> known_tokens();

// Exact, byte-for-byte match on the mint text (no trimming); the first match wins.
std::optional<KnownToken> find_known_token_by_mint(std::string_view mint_text);
// The same by the decoded mint, through an index of the rows by key: labelling the mints of tens
// of thousands of pools stays cheap.
std::optional<KnownToken> find_known_token_by_mint(const Pubkey& mint);
// Exact, case-sensitive match on the symbol; the first match wins.
std::optional<KnownToken> find_known_token_by_symbol(std::string_view symbol);

// True exactly when `mint` is the native (wrapped SOL) mint, all 32 bytes compared.
bool is_wrapped_sol_mint(const Pubkey& mint);

struct ResolvedToken {
  std::string_view symbol;  // the table's symbol or "???" (static text)
  Pubkey mint;
  uint8_t decimals = 0;
};

// What the table makes of a token argument, before any account is read.
struct LocalTokenArg {
  std::optional<ResolvedToken> token;  // set when a known symbol or a known mint matched
  Pubkey mint;  // the decoded argument when `token` is empty: its mint account must be read
};

// Steps of resolve_token_arg that need no network: a known symbol, else the argument as a
// base58 key, matched against the table's mints. Errors: InvalidToken, silently, when the
// argument is neither a known symbol nor a base58 key.
Result<LocalTokenArg> resolve_token_arg_locally(std::string_view arg);

// The decimals of a fetched account that must be a mint: owned by SPL Token or Token-2022,
// initialised, and laid out as a mint (82 bytes; for Token-2022 also a longer account whose
// account-type byte at 165 says Mint). Anything else, a token account included: InvalidToken.
Result<uint8_t> mint_account_decimals(const Pubkey& owner, std::span<const uint8_t> data);

// Finishes resolution of an argument that is not in the table from its fetched mint account:
// symbol "???", the key and the mint's decimals. An account that is not a mint prints the
// "cannot read decimals" refusal and gives InvalidToken.
Result<ResolvedToken> resolve_token_from_mint_account(std::string_view arg, const Pubkey& mint,
                                                      const Pubkey& owner,
                                                      std::span<const uint8_t> data);

// Prints, in one message: "Error: cannot read decimals for mint <arg> — refusing rather than
// guessing\n".
void print_error_cannot_read_decimals(std::string_view arg);

}  // namespace vmr
