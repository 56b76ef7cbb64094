#include "core/sanitize.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

#include "core/hex.hpp"
#include "core/printable_ranges.hpp"

namespace vmr {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point of the well-formed sequence of `length` bytes at the start of `text`.
char32_t decode_utf8(std::string_view text, size_t length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  char32_t cp = byte(0) & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

}  // namespace

bool is_printable_code_point(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp != 0x7F;
  const auto ranges = printable_ranges();
  const auto after =
      std::upper_bound(ranges.begin(), ranges.end(), cp,
                       [](char32_t c, const CodePointRange& r) { return c < r.first; });
  return after != ranges.begin() && cp <= std::prev(after)->last;
}

size_t utf8_sequence_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

namespace {

// Hands each piece of `text` to `shown` when it may be written as it is (a character
// is_printable_code_point shows; newline and tab as `keep_line_controls` says) or to `control`
// when it may not: any other character whole, and a byte that is not part of well-formed UTF-8
// alone (a lone 0x9B is CSI to terminals that read 8-bit controls; the bytes after a broken lead
// are judged on their own).
template <class Shown, class Control>
void split_controls(std::string_view text, bool keep_line_controls, Shown shown, Control control) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    bool printable = false;
    if (c < 0x80) {
      printable = is_printable_code_point(c) || (keep_line_controls && (c == '\n' || c == '\t'));
    } else if ((length = utf8_sequence_length(text.substr(i))) == 0) {
      length = 1;
    } else {
      printable = is_printable_code_point(decode_utf8(text.substr(i), length));
    }
    if (printable) {
      shown(text.substr(i, length));
    } else {
      control(text.substr(i, length));
    }
    i += length;
  }
}

// Whether every piece of `text` is shown: characters the escaper shows, and the bytes of
// `also` (ASCII controls).
bool shows_whole(std::string_view text, std::string_view also) {
  bool whole = true;
  split_controls(
      text, false, [](std::string_view) {},
      [&](std::string_view piece) {
        if (piece.size() != 1 || also.find(piece[0]) == std::string_view::npos) whole = false;
      });
  return whole;
}

// `text` with each piece split_controls hands to `control` replaced by one kControlReplacement.
std::string replaced(std::string_view text, bool keep_line_controls) {
  std::string out;
  out.reserve(text.size());
  split_controls(
      text, keep_line_controls, [&](std::string_view piece) { out += piece; },
      [&](std::string_view) { out.push_back(kControlReplacement); });
  return out;
}

}  // namespace

std::string sanitize_outside_text(std::string_view text) { return replaced(text, true); }

std::string sanitize_outside_line(std::string_view text) { return replaced(text, false); }

std::string escape_control_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  split_controls(
      text, false, [&](std::string_view piece) { out += piece; },
      [&](std::string_view piece) {
        for (char c : piece) {
          const auto byte = static_cast<uint8_t>(c);
          out += "\\x";
          out += hex_encode(std::span(&byte, 1));
        }
      });
  return out;
}

bool is_plain_text(std::string_view text) { return shows_whole(text, "\t\n\r"); }

bool is_printable_text(std::string_view text) { return shows_whole(text, ""); }

}  // namespace vmr
