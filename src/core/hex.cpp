/*
 * Converts between bytes and hexadecimal text, two digits per byte with the high half first. Both
 * decoders rely on hex_digit_value giving -1 for a character that is no digit; one builds a
 * vector, the other fills the caller's span.
 */
#include "core/hex.hpp"

namespace vmr {

std::string hex_encode(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // For 0xa0 the high half is 10, giving 'a', and the low half is 0, giving '0'.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

Result<std::vector<uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return fail(Error::InvalidCharacter);
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_digit_value(text[i]);
    int lo = hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return fail(Error::InvalidCharacter);
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

bool hex_decode_exact(std::string_view text, std::span<uint8_t> out) {
  if (text.size() != out.size() * 2) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_digit_value(text[2 * i]);
    const int lo = hex_digit_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

}  // namespace vmr
