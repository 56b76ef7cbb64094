// Inline Markdown (`code`, **bold**, *italic*) turned into ANSI colour sequences, for the
// advisor's answers on the console. Everything renders into one fixed line buffer.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vmr {

inline constexpr size_t kMarkdownLineSize = 1024;
using MarkdownLine = std::array<char, kMarkdownLineSize>;

// Appends `source` rendered to `line` starting at `pos` and returns the new fill position, never
// above kMarkdownLineSize. Copying stops once the position passes 1,013; any style still open is
// then closed (code, bold, italic, in that order), cut where the buffer ends. The source is remote
// text, so its control characters are replaced (sanitize_outside_text) before rendering; only the
// renderer's own sequences reach the buffer as escapes.
size_t render_markdown_to_ansi(std::string_view source, MarkdownLine& line, size_t pos);

// Puts `prefix` at the start of `line`, renders `markdown` after it and appends as much of
// `suffix` as fits; returns the line length. A prefix longer than the buffer is cut.
size_t compose_markdown_line(MarkdownLine& line, std::string_view prefix, std::string_view markdown,
                             std::string_view suffix);

}  // namespace vmr
