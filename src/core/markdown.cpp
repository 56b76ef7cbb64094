/*
 * Renders inline Markdown in one pass over sanitized text, with three flags holding which styles
 * are open. Every write goes through one clipping helper that takes a fill position and returns
 * the next, so prefix, body and suffix chain without passing the buffer's end.
 */
#include "core/markdown.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/sanitize.hpp"

namespace vmr {
namespace {

constexpr size_t kCopyLimit = 1013;  // the largest position at which another step may start

// Each off sequence resets only its own attribute, so closing one style leaves the others showing.
constexpr std::string_view kCodeOn = "\x1b[36m";
constexpr std::string_view kCodeOff = "\x1b[39m";
constexpr std::string_view kBoldOn = "\x1b[1m";
constexpr std::string_view kBoldOff = "\x1b[22m";
constexpr std::string_view kItalicOn = "\x1b[3m";
constexpr std::string_view kItalicOff = "\x1b[23m";

// Copies as much of `text` as fits; returns the new position.
size_t put(MarkdownLine& line, size_t pos, std::string_view text) {
  // A position at or past the end leaves no room: nothing is copied and it comes back unchanged.
  const size_t n = std::min(text.size(), line.size() - std::min(pos, line.size()));
  if (n > 0) std::memcpy(line.data() + pos, text.data(), n);
  return pos + n;
}

}  // namespace

size_t render_markdown_to_ansi(std::string_view source, MarkdownLine& line, size_t pos) {
  pos = std::min(pos, line.size());
  const std::string text = sanitize_outside_text(source);
  bool code = false, bold = false, italic = false;
  size_t i = 0;
  while (i < text.size() && pos <= kCopyLimit) {
    const char c = text[i];
    if (c == '`') {
      pos = put(line, pos, code ? kCodeOff : kCodeOn);
      code = !code;
      ++i;
    } else if (code || c != '*') {
      // Inside code a star is plain text; only a backtick, tested first, ends the span.
      pos = put(line, pos, std::string_view(&text[i], 1));
      ++i;
    } else if (i + 1 < text.size() && text[i + 1] == '*') {
      pos = put(line, pos, bold ? kBoldOff : kBoldOn);
      bold = !bold;
      i += 2;
    } else {
      pos = put(line, pos, italic ? kItalicOff : kItalicOn);
      italic = !italic;
      ++i;
    }
  }
  if (code) pos = put(line, pos, kCodeOff);
  if (bold) pos = put(line, pos, kBoldOff);
  if (italic) pos = put(line, pos, kItalicOff);
  return pos;
}

size_t compose_markdown_line(MarkdownLine& line, std::string_view prefix, std::string_view markdown,
                             std::string_view suffix) {
  size_t pos = put(line, 0, prefix);
  pos = render_markdown_to_ansi(markdown, line, pos);
  // A long plain body stops at 1014, leaving ten bytes here; closing sequences can use those up.
  return put(line, pos, suffix);
}

}  // namespace vmr
