// Small text helpers over string views.
#pragma once

#include <string_view>

namespace vmr {

// `text` without the bytes of `chars` at its start and its end.
constexpr std::string_view trim(std::string_view text, std::string_view chars) {
  const size_t start = text.find_first_not_of(chars);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(chars) - start + 1);
}

// `c` with A-Z turned into a-z; every other byte unchanged.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `c` is one of the ASCII letters A-Z and a-z (never a locale's other letters).
constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `c` is one of the ASCII digits 0-9 (never a locale's other digits).
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `needle` stands in `text`, ASCII letters compared without case.
constexpr bool contains_folded(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && ascii_lower(text[i + k]) == ascii_lower(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

// Whether `text` begins with `prefix`, ASCII letters compared without case ("HTTPS://" with
// "https://").
constexpr bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

// The text before the first line feed (all of it when there is none).
constexpr std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

// The first `cap` bytes of `text`, shortened so that no UTF-8 character is cut: a character
// whose bytes would not all fit is left out whole. Every fixed-length text field is cut with it.
// Bytes that form no character (a stray continuation byte) are cut where they stand, so a broken
// text never loses more than the character the cut falls in.
constexpr std::string_view utf8_prefix(std::string_view text, size_t cap) {
  if (text.size() <= cap) return text;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // The first byte of the character that byte `cap` continues: at most three bytes back.
  size_t lead = cap;
  while (lead > 0 && cap - lead < 3 && (byte(lead) & 0xC0) == 0x80) --lead;
  const unsigned char b = byte(lead);
  const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  return text.substr(0, lead + length > cap ? lead : cap);
}

}  // namespace vmr
