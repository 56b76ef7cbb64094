// The text forms that tests compare the program's output and the node's records with: a key in
// base58 (and back), an integer as little-endian lower-case hex, as the node writes instruction
// data, bytes from hex, the bytes of a text, the rest of a printed line (a signature a send said
// may still land), and a text's lines in order (output listed in an order that is not the
// program's).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/base58.hpp"
#include "core/hex.hpp"

namespace vmr::testing {

inline std::string b58(const Pubkey& key) { return to_base58(key); }

// The key a base58 text names; the text is the test's own and known to be one.
inline Pubkey key(std::string_view text) { return pubkey_from_base58(text).value(); }

// The bytes of hexadecimal text the test knows to be well formed.
inline std::vector<uint8_t> unhex(std::string_view text) { return hex_decode(text).value(); }

inline std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Little-endian lower-case hex of an integer of `bytes` bytes (8 by default).
inline std::string le_hex(uint64_t value, size_t bytes = 8) {
  std::vector<uint8_t> le(bytes);
  for (size_t i = 0; i < bytes; ++i) le[i] = static_cast<uint8_t>(value >> (8 * i));
  return hex_encode(le);
}

// The N bytes of hexadecimal text (a leading "0x" is dropped); a text of another length or with
// another character fails the test and gives zeros.
template <size_t N>
std::array<uint8_t, N> hex_bytes(std::string_view text) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  std::array<uint8_t, N> out{};
  if (!hex_decode_exact(text, out)) {
    ADD_FAILURE() << "not " << N << " bytes of hex: " << text;
    out.fill(0);
  }
  return out;
}

// The rest of the line after the first `label` in `text`; empty when `label` is absent.
inline std::string rest_of_line_after(const std::string& text, std::string_view label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return {};
  const size_t start = at + label.size();
  return text.substr(start, text.find('\n', start) - start);
}

// The signature named by the first "Outcome unknown — the transaction may still land: " line of a
// command's output; empty when there is none.
inline std::string first_unknown_outcome(const std::string& text) {
  return rest_of_line_after(text, "  Outcome unknown — the transaction may still land: ");
}

// The lines of `text` sorted, each ended by a line feed.
inline std::string sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace vmr::testing
