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

// The value of one hexadecimal digit of either case; -1 for any other character.
int hex_digit_value(char c);

}  // namespace vmr
