/*
 * Builds a mint's label from the known-token table, or failing that from the two ends of its
 * base58 address, in a fixed array with a separate length.
 */
#include "tui/state/mint_label.hpp"

#include <algorithm>

#include "core/known_tokens.hpp"
#include "core/strings.hpp"

namespace vmr::tui {

MintLabel mint_label(const Pubkey& mint) {
  MintLabel label;
  if (const auto token = find_known_token_by_mint(mint)) {
    // The length is cut between characters, so a symbol over 8 bytes never ends in half of one.
    label.symbol_len = static_cast<uint8_t>(utf8_prefix(token->symbol, kSymbolBytes).size());
    std::copy_n(token->symbol.data(), label.symbol_len, label.symbol.data());
    label.decimals = token->decimals;
    label.known = true;
    return label;
  }
  // The short form fills all 8 bytes; the "????" of a text too short to shorten leaves it empty.
  if (short_mint_text(mint, label.symbol).size() == kSymbolBytes) label.symbol_len = kSymbolBytes;
  return label;
}

std::string_view short_mint_text(const Pubkey& mint, std::array<char, kSymbolBytes>& out) {
  std::array<char, kPubkeyBase58Max> buf;
  const std::string_view text = pubkey_to_base58(mint, buf);
  if (text.size() < kSymbolBytes) return "????";
  char* end = std::copy_n(text.data(), 4, out.data());
  *end++ = '.';
  *end++ = '.';
  // The parts add up to 4 + 2 + 2 = 8 bytes, exactly the size of the array.
  std::copy_n(text.data() + text.size() - 2, 2, end);
  return {out.data(), out.size()};
}

}  // namespace vmr::tui
