#include "social/chan/escape.hpp"

#include "core/json_util.hpp"
#include "core/sanitize.hpp"

namespace vmr {
namespace {

// U+FFFD, written for each byte that is not part of well-formed UTF-8.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// What an escaper writes for a control byte below 0x20; nothing drops it.
using ControlRule = void (*)(unsigned char c, std::string& out);

void content_control(unsigned char c, std::string& out) {
  if (c == '\t') out += "\\t";
  if (c == '\n') out += "\\n";
  if (c == '\r') out += "\\r";
}

void tag_value_control(unsigned char c, std::string& out) {
  if (c == '\n') out += "\\n";
  if (c == '\r') out += "\\r";
}

void full_control(unsigned char c, std::string& out) {
  switch (c) {
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      write_json_unicode_escape(out, c);
  }
}

void line_control(unsigned char c, std::string& out) {
  if (c == '\t' || c == '\n' || c == '\r') {
    out += ' ';
  } else {
    write_json_unicode_escape(out, c);
  }
}

// Appends the escape of the character that starts at text[i] and returns how many source bytes
// it spans.
size_t escape_next(std::string_view text, size_t i, ControlRule control, std::string& out) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20) {
    control(c, out);
    return 1;
  }
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
    return 1;
  }
  if (c < 0x80) {
    out += static_cast<char>(c);
    return 1;
  }
  const size_t length = utf8_sequence_length(text.substr(i));
  if (length == 0) {
    out += kReplacementCharacter;
    return 1;
  }
  out.append(text.substr(i, length));
  return length;
}

std::string escape_all(std::string_view text, ControlRule control) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size();) i += escape_next(text, i, control, out);
  return out;
}

// Takes whole characters while at most `mark` bytes are written and the character still ends
// within mark + 2 bytes.
std::string escape_bounded(std::string_view text, size_t mark, ControlRule control) {
  std::string out;
  std::string unit;
  for (size_t i = 0; i < text.size() && out.size() <= mark;) {
    unit.clear();
    const size_t used = escape_next(text, i, control, unit);
    if (out.size() + unit.size() > mark + 2) break;
    out += unit;
    i += used;
  }
  return out;
}

}  // namespace

std::string escape_content(std::string_view text) {
  return escape_bounded(text, kContentEscapeMark, content_control);
}

std::string escape_tag_value(std::string_view text) {
  return escape_bounded(text, kTagValueEscapeMark, tag_value_control);
}

Result<void> json_escape_full(Writer& w, std::string_view text) {
  return w.write(escape_all(text, full_control));
}

Result<void> sanitize_line(Writer& w, std::string_view text) {
  return w.write(escape_all(text, line_control));
}

Result<void> write_tags(Writer& w, std::span<const std::vector<std::string>> tags) {
  std::string out = "[";
  for (size_t t = 0; t < tags.size(); ++t) {
    if (t > 0) out += ',';
    out += '[';
    for (size_t i = 0; i < tags[t].size(); ++i) {
      if (i > 0) out += ',';
      out += '"';
      out += escape_all(tags[t][i], full_control);
      out += '"';
    }
    out += ']';
  }
  out += ']';
  return w.write(out);
}

}  // namespace vmr
