// The migration view's documentation overlay: one scrollable document of 576 lines in seven
// sections (overview, the 13 migration types, a quick reference, 15 tutorials, 20 strategy
// templates, the referral system, the error reference). The key handling scrolls it and jumps to
// sections by the fixed line numbers below, so every line of the document keeps its number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

struct MigrationView;
struct UiState;

inline constexpr uint16_t kMigrationDocLines = 576;
inline constexpr uint8_t kMigrationDocSections = 7;
// The line of each section's heading.
inline constexpr std::array<uint16_t, kMigrationDocSections> kMigrationDocAnchors = {
    0, 27, 94, 112, 483, 528, 559};
// The first line (the title) of each of the fifteen tutorials.
inline constexpr std::array<uint16_t, 15> kMigrationTutorialLines = {
    114, 139, 161, 182, 208, 232, 254, 278, 301, 327, 349, 372, 395, 418, 452};

// Hands out window rows to document lines: every line takes a number, printed or not; the lines
// before `skip` and those past the last text row get none.
struct DocWriter {
  Window win;
  uint16_t skip = 0;  // the document line shown on the first text row
  int row_limit = 0;  // the first row that is not a text row (the footer's)
  uint16_t line = 0;  // the number the next line takes
  int next_row = 1;   // the row the next shown line goes to
};

// Takes the next line number; the row it is shown on, if any.
std::optional<int> doc_next_row(DocWriter& writer);

// Takes the next line and prints `text` at column 1 of its row, if it has one. An empty text only
// takes a number.
void doc_line(DocWriter& writer, std::string_view text, const Style& style);

// `value` in decimal into `buffer`; NoSpaceLeft when it does not fit.
Result<std::string_view> format_u16_small(std::span<char, 8> buffer, uint16_t value);

// The overlay over the whole window: header (row 0), the document from `view.docs_scroll` on, and
// the line footer (last row). Stores the number of text rows (height - 2) in
// `view.docs_page_height`.
void draw_migration_docs(const Window& win, MigrationView& view);

// Selects section `section` (at most 6) and scrolls to its first line, as far as the page allows.
void docs_select_section(UiState& ui, uint8_t section);
// Sets the docs section to the last one that starts at or above the scroll position.
void help_section_for_scroll(UiState& ui);
// The docs' lowest scroll position: the page's lines less the page height, at least 0.
uint16_t docs_scroll_limit(const MigrationView& view);

}  // namespace vmr::tui
