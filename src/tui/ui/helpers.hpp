// Small drawing and formatting helpers shared by the panels: the DeFi sub-tab names, rule and
// filled rows, compact ages, "#n" tags, millisecond labels, decimal digits, and the input line at
// the bottom of the boards panel. They write only into the caller's window or buffer and allocate
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "tui/state/feed_state.hpp"
#include "tui/state/pool_map.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

// The DeFi sub-tab's name (low 3 bits): Farm, Gov, ML, Book, CL, Lot, VP, Mig.
constexpr std::string_view defi_tab_name(uint8_t tab) {
  constexpr std::array<std::string_view, 8> kNames = {"Farm", "Gov", "ML", "Book",
                                                      "CL",   "Lot", "VP", "Mig"};
  return kNames[tab & 7];
}

// "-" in every cell of the window's row 1, in the border colour.
void draw_rule_row(const Window& win);

// A blank in `style` in every cell of `row`.
void fill_row(const Window& win, int row, const Style& style);

// The decimal digits of `value` into `out`, most significant first; their number (none for 0).
size_t format_decimal(std::array<char, 20>& out, uint64_t value);

// A compact age: "now" under a minute (negative ages too), else whole minutes ("59m"), hours
// ("1h") or days up to 999 ("999d"). "?" when `buffer` is too small.
std::string_view format_age(std::span<char> buffer, int64_t seconds);

// "#" and `value` in decimal; NoSpaceLeft (and nothing usable) when it does not fit.
Result<std::string_view> format_index_tag(std::span<char> buffer, uint8_t value);

// `value` in decimal followed by " ms", or "?" when it does not fit.
std::string_view format_millis(std::span<char> buffer, uint16_t value);

// A pool's two token symbols joined by "/", or "???/???" when either is missing.
inline constexpr size_t kPairLabelSize = 2 * kSymbolBytes + 1;
std::string_view pool_pair_label(const PoolInfo& pool, std::array<char, kPairLabelSize>& buffer);

// A token's symbol, or `fallback` when the pool map has none for it.
constexpr std::string_view symbol_or(std::string_view symbol, std::string_view fallback) {
  return symbol.empty() ? fallback : symbol;
}

// The first `keep` characters of the address in base58, or "???" when it cannot be written.
std::string_view address_prefix(const Pubkey& key, std::array<char, kPubkeyBase58Max>& buffer,
                                size_t keep);

// The input line near the window's bottom: the prompt of its mode (a post, a new thread's title,
// a new board's name) with its key hint on row h-3, the text (as much as fits) on row h-2 with a
// "_" cursor after it. Draws nothing on a window below 3 rows.
void draw_composer_line(const Window& win, const InputLine& line);

}  // namespace vmr::tui
