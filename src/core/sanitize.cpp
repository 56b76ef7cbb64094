#include "core/sanitize.hpp"

#include <cstdint>
#include <span>

#include "core/hex.hpp"

namespace vmr {
namespace {

bool is_c0_or_del(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F; }

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Whether the well-formed sequence of `length` bytes at `text` is a C1 control (U+0080-U+009F).
bool is_c1(std::string_view text, size_t length) {
  return length == 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
         static_cast<unsigned char>(text[1]) <= 0x9F;
}

// Whether the well-formed sequence of `length` bytes at `text` is a bidirectional control: the
// marks U+200E and U+200F, the embeddings and overrides U+202A-U+202E and the isolates
// U+2066-U+2069, which reorder what a terminal draws after them (a name that reads backwards).
bool is_bidi_control(std::string_view text, size_t length) {
  if (length != 3 || static_cast<unsigned char>(text[0]) != 0xE2) return false;
  const auto second = static_cast<unsigned char>(text[1]);
  const auto third = static_cast<unsigned char>(text[2]);
  if (second == 0x80) return third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE);
  return second == 0x81 && third >= 0xA6 && third <= 0xA9;
}

// A well-formed character that is shown as a control: a C1 control or a bidirectional one.
bool is_control_character(std::string_view text, size_t length) {
  return is_c1(text, length) || is_bidi_control(text, length);
}

}  // namespace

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

// Hands each piece of `text` to `shown` when it may be written as it is (an ASCII byte, a
// well-formed UTF-8 character) or to `control` when it may not (a C0 byte other than newline and
// tab, which pass as `keep_line_controls` says; DEL; a C1 control's two bytes; a byte that is not
// part of well-formed UTF-8, one at a time).
template <class Shown, class Control>
void split_controls(std::string_view text, bool keep_line_controls, Shown shown, Control control) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const bool line_control = c == '\n' || c == '\t';
      if (line_control ? !keep_line_controls : is_c0_or_del(c)) {
        control(text.substr(i, 1));
      } else {
        shown(text.substr(i, 1));
      }
      ++i;
      continue;
    }
    const size_t length = utf8_sequence_length(text.substr(i));
    if (length == 0) {
      // A lone 0x9B is CSI to terminals that read 8-bit controls; the bytes after a broken
      // lead are judged on their own.
      control(text.substr(i, 1));
      ++i;
    } else if (is_control_character(text.substr(i), length)) {
      // A C1 control such as CSI (U+009B), which some terminals obey like "\e[", or a
      // bidirectional control.
      control(text.substr(i, length));
      i += length;
    } else {
      shown(text.substr(i, length));
      i += length;
    }
  }
}

}  // namespace

std::string sanitize_outside_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  split_controls(
      text, true, [&](std::string_view piece) { out += piece; },
      [&](std::string_view) { out.push_back(kControlReplacement); });
  return out;
}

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

bool is_plain_text(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (is_c0_or_del(c) && c != '\r') return false;
      ++i;
      continue;
    }
    const size_t length = utf8_sequence_length(text.substr(i));
    if (length == 0 || is_control_character(text.substr(i), length)) return false;
    i += length;
  }
  return true;
}

}  // namespace vmr
