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

// The first `cap` bytes of `text`, shortened to end on a whole UTF-8 character.
constexpr std::string_view utf8_prefix(std::string_view text, size_t cap) {
  if (text.size() <= cap) return text;
  size_t end = cap;
  // Continuation bytes (10xxxxxx) belong to the character that starts before them.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace vmr
