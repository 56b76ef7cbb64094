// Lower-case hexadecimal text of byte strings (digests, instruction data in traces and tests).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vmr {

std::string hex_encode(std::span<const uint8_t> bytes);

// Accepts upper- and lower-case digits; an odd length or another character is InvalidCharacter.
Result<std::vector<uint8_t>> hex_decode(std::string_view text);

// Decodes exactly 2 * out.size() digits of either case into `out`. False for another length or
// another character (`out` may then be partly written).
bool hex_decode_exact(std::string_view text, std::span<uint8_t> out);

// The value of one hexadecimal digit of either case; -1 for any other character. Inline: the
// JSON tokenizer calls it in its byte loop.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte a percent escape ("%" and two hexadecimal digits) at `at` of `text` stands for; -1
// when no escape starts there.
constexpr int percent_escape_at(std::string_view text, size_t at) {
  if (at + 2 >= text.size() || text[at] != '%') return -1;
  const int high = hex_digit_value(text[at + 1]);
  const int low = hex_digit_value(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace vmr
