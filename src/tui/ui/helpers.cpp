/*
 * Formats short labels into buffers the caller owns and draws a few fixed rows through the
 * caller's Window. The returned views point either into that buffer or at string literals, so a
 * label lasts only as long as its buffer keeps its content. Formatting that does not fit yields a
 * placeholder or an error, not a shortened number.
 */
#include "tui/ui/helpers.hpp"

#include <algorithm>
#include <cstring>

#include "core/fixed_format.hpp"
#include "core/strings.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {

namespace {

// The decimal digits of `value` followed by `suffix` in `buffer`; empty when that does not fit.
std::string_view digits_with_suffix(std::span<char> buffer, uint64_t value,
                                    std::string_view suffix) {
  // Digits go to a scratch array first so the total length can be checked before the caller's
  // buffer is touched. A value of 0 would leave only the suffix, but format_age passes at least 1.
  std::array<char, 20> digits{};
  const size_t n = format_decimal(digits, value);
  if (n + suffix.size() > buffer.size()) return {};
  std::memcpy(buffer.data(), digits.data(), n);
  std::memcpy(buffer.data() + n, suffix.data(), suffix.size());
  return {buffer.data(), n + suffix.size()};
}

}  // namespace

void draw_rule_row(const Window& win) {
  const Style style = palette_style(PaletteSlot::Border);
  for (int col = 0; col < win.width(); ++col) win.set(1, col, '-', style);
}

void fill_row(const Window& win, int row, const Style& style) {
  for (int col = 0; col < win.width(); ++col) win.set(row, col, ' ', style);
}

// Counts the digits first, then fills from the last position backwards: 907 gives n = 3 and writes
// 7, 0, 9 into places 2, 1, 0. Twenty places hold the largest uint64_t.
size_t format_decimal(std::array<char, 20>& out, uint64_t value) {
  size_t n = 0;
  for (uint64_t v = value; v != 0; v /= 10) ++n;
  for (size_t i = n; i > 0; --i, value /= 10) out[i - 1] = static_cast<char>('0' + value % 10);
  return n;
}

std::string_view format_age(std::span<char> buffer, int64_t seconds) {
  std::string_view text;
  if (seconds < 60) {
    text = format_fixed(buffer, "now").value_or("");
  } else if (seconds <= 3599) {
    text = digits_with_suffix(buffer, static_cast<uint64_t>(seconds / 60), "m");
  } else if (seconds <= 86399) {
    text = digits_with_suffix(buffer, static_cast<uint64_t>(seconds / 3600), "h");
  } else {
    // Capped so the text never exceeds four characters.
    text = digits_with_suffix(buffer,
                              std::min<uint64_t>(static_cast<uint64_t>(seconds / 86400), 999), "d");
  }
  return text.empty() ? std::string_view("?") : text;
}

Result<std::string_view> format_index_tag(std::span<char> buffer, uint8_t value) {
  return format_fixed(buffer, "#{}", value);
}

std::string_view format_millis(std::span<char> buffer, uint16_t value) {
  return format_fixed(buffer, "{} ms", value).value_or("?");
}

std::string_view pool_pair_label(const PoolInfo& pool, std::array<char, kPairLabelSize>& buffer) {
  // Cutting each symbol to kSymbolBytes is what makes kPairLabelSize enough for the unchecked
  // copies below.
  const std::string_view a = utf8_prefix(pool.symbol0_view(), kSymbolBytes);
  const std::string_view b = utf8_prefix(pool.symbol1_view(), kSymbolBytes);
  if (a.empty() || b.empty()) return "\?\?\?/\?\?\?";
  char* end = std::copy(a.begin(), a.end(), buffer.data());
  *end++ = '/';
  end = std::copy(b.begin(), b.end(), end);
  return {buffer.data(), static_cast<size_t>(end - buffer.data())};
}

void draw_composer_line(const Window& win, const InputLine& line) {
  const int h = win.height();
  const int w = win.width();
  // Rows h-3 and h-2 must both exist.
  if (h < 3) return;
  const std::string_view text = line.text.view();
  const std::string_view prompt = line.mode == kInputPost        ? "Post:"
                                  : line.mode == kInputNewThread ? "New thread title:"
                                                                 : "New board name:";
  const Style dim = palette_style(PaletteSlot::Dim);
  const TextEnd end = put(win, h - 3, 0, prompt, dim);
  put(win, h - 3, end.col, " (Enter=send Esc=cancel)", dim);

  const Style input = palette_style(PaletteSlot::Text, PaletteSlot::InputBackground);
  fill_row(win, h - 2, input);
  // Text starts in column 1 and gives up two columns, so the cursor still fits: at width 80, 78
  // letters fill columns 1 to 78 and the cursor takes 79.
  const int cursor = put(win, h - 2, 1, fit_columns(text, w - 2), input).col;
  if (cursor < w)
    win.set(h - 2, cursor, '_',
            palette_style(PaletteSlot::Highlight, PaletteSlot::InputBackground));
}

std::string_view address_prefix(const Pubkey& key, std::array<char, kPubkeyBase58Max>& buffer,
                                size_t keep) {
  const std::string_view text = pubkey_to_base58(key, buffer);
  if (text.empty()) return "???";
  return text.substr(0, std::min(text.size(), keep));
}

}  // namespace vmr::tui
