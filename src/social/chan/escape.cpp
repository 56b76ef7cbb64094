/*
 * Turns user text into JSON string fragments by handing it to core's escapers in different styles.
 * The content and tag values of board posts go through escape_bounded, which cuts them at a limit.
 * The functions that take a Writer escape everything first and write it in one call, so the writer
 * decides whether it fits.
 */
#include "social/chan/escape.hpp"

#include "core/json_util.hpp"

namespace vmr {
namespace {

constexpr JsonEscape kContent{.controls = JsonControls::TextOnly, .checked_utf8 = true};
constexpr JsonEscape kTagValue{.controls = JsonControls::LineBreaks, .checked_utf8 = true};
constexpr JsonEscape kFull{.controls = JsonControls::AllNamed, .checked_utf8 = true};
constexpr JsonEscape kLine{.controls = JsonControls::AsSpace, .checked_utf8 = true};

// Takes whole characters while at most `mark` bytes are written and the character still ends
// within mark + 2 bytes.
std::string escape_bounded(std::string_view text, size_t mark, JsonEscape style) {
  std::string out;
  // With a mark of 1021 and 1021 bytes written, a line break as the two bytes \n still fits and
  // ends at 1023; a three-byte character would end at 1024 and is left out.
  json_write_escaped_bounded(out, text, mark, mark + 2, style);
  return out;
}

}  // namespace

std::string escape_content(std::string_view text) {
  return escape_bounded(text, kContentEscapeMark, kContent);
}

std::string escape_tag_value(std::string_view text) {
  return escape_bounded(text, kTagValueEscapeMark, kTagValue);
}

Result<void> json_escape_full(Writer& w, std::string_view text) {
  return w.write(json_escaped(text, kFull));
}

Result<void> sanitize_line(Writer& w, std::string_view text) {
  return w.write(json_escaped(text, kLine));
}

std::string escape_filter_value(std::string_view text) {
  return json_escaped(text, kFilterValueEscape);
}

Result<void> write_tags(Writer& w, std::span<const std::vector<std::string>> tags) {
  std::string out = "[";
  for (size_t t = 0; t < tags.size(); ++t) {
    if (t > 0) out += ',';
    out += '[';
    for (size_t i = 0; i < tags[t].size(); ++i) {
      if (i > 0) out += ',';
      out += '"';
      // The escaper gives only the inside of the string, so the quotes are added here.
      json_write_escaped(out, tags[t][i], kFull);
      out += '"';
    }
    out += ']';
  }
  out += ']';
  return w.write(out);
}

}  // namespace vmr
