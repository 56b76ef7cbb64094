// How the terminal application names a mint in its lists: the known token's symbol and decimals,
// else a short form of the address ("AbCd..yz") with 9 decimals. Also the token balances of the
// signing wallet, which carry that label.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/base58.hpp"

namespace vmr::tui {

inline constexpr size_t kSymbolBytes = 8;
inline constexpr uint8_t kUnknownMintDecimals = 9;

struct MintLabel {
  std::array<char, kSymbolBytes> symbol{};  // not terminated
  uint8_t symbol_len = 0;                   // 0 to 8
  uint8_t decimals = kUnknownMintDecimals;
  bool known = false;  // found in the known-token table

  std::string_view view() const { return {symbol.data(), symbol_len}; }
};

// A mint's address in short: its first four base58 characters, "..", and its last two, written
// into `out`; "????" (and `out` untouched) for a text under 8 characters.
std::string_view short_mint_text(const Pubkey& mint, std::array<char, kSymbolBytes>& out);

// The known token's symbol (its first 8 bytes) and decimals when the mint's base58 text is in the
// table; else the first four characters of that text, "..", and its last two (empty for a text
// under 8 characters) with 9 decimals.
MintLabel mint_label(const Pubkey& mint);

// One token account of the signing wallet.
struct TokenBalance {
  uint64_t amount = 0;  // base units
  Pubkey mint;
  uint8_t decimals = 0;
  std::array<char, kSymbolBytes> symbol{};
  uint8_t symbol_len = 0;

  std::string_view symbol_view() const { return {symbol.data(), symbol_len}; }
};

inline constexpr size_t kTokenBalances = 32;

}  // namespace vmr::tui
