/*
 * Checks the documentation overlay by drawing it onto an in-memory screen and comparing text and
 * styles cell by cell. Most tests go through one helper that builds a fresh view, sets scroll and
 * section directly, and draws once, so they pin down which document line lands on which row
 * without any key handling. The navigation test instead keeps one view across several draws,
 * because a draw stores the page height that later jumps are limited by. Throughout, row 0 is the
 * header, the last row the footer, and document line n sits on row n - scroll + 1.
 */
#include "tui/panels/migration_docs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/tui_screen.hpp"
#include "tui/keys/keys.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using testing::tui_row_cells;
using testing::tui_screen_row;
using testing::tui_screen_text_at;

// The overlay drawn on a fresh rows x cols screen at `scroll`, showing `section`.
Screen migration_docs_screen(int rows, int cols, uint16_t scroll, uint8_t section,
                             MigrationView* view_out = nullptr) {
  // The section is passed separately from the scroll, and nothing here derives one from the other,
  // so a caller must give a matching pair unless it wants a mismatch.
  Screen screen(rows, cols);
  MigrationView view;
  view.docs_open = true;
  view.docs_scroll = scroll;
  view.docs_section = section;
  draw_migration_docs(screen.window(), view);
  // Copied only after the draw, so the caller also sees the page height that drawing stored in the
  // view.
  if (view_out != nullptr) *view_out = view;
  return screen;
}

// `text` padded with blanks to `width` cells.
std::string migration_docs_row(std::string text, size_t width) {
  // Besides padding, resize cuts a text longer than the width, so an expected row written too long
  // would lose its tail here.
  text.resize(width, ' ');
  return text;
}

TEST(TuiMigrationDocs, EverySectionHeadingSitsOnItsAnchor) {
  const std::array<std::string, kMigrationDocSections> headings = {
      "== 1. Overview ==",       "== 2. Migration Types ==",    "== 3. Quick Reference ==",
      "== 4. Tutorials ==",      "== 5. Strategy Templates ==", "== 6. Referral System ==",
      "== 7. Error Reference =="};
  const std::array<std::string, kMigrationDocSections> tabs = {
      "1. Overview",           "2. Migration Types", "3. Quick Reference", "4. Tutorials",
      "5. Strategy Templates", "6. Referral System", "7. Error Reference"};
  for (uint8_t s = 0; s < kMigrationDocSections; ++s) {
    SCOPED_TRACE(headings[s]);
    const uint16_t anchor = kMigrationDocAnchors[s];
    // Twelve rows leave ten text rows. Even the last anchor, 559, is within the lowest scroll for
    // that page, 576 - 10 = 566.
    const Screen screen = migration_docs_screen(12, 90, anchor, s);
    EXPECT_EQ(tui_screen_row(screen, 1), migration_docs_row(" " + headings[s], 90));
    EXPECT_TRUE(cell_at(screen, 1, 1).style.bold);
    // The title with its surrounding blanks takes 17 cells, so the section name starts at column
    // 17, the cell whose colour is checked below. Adding 1 to `s` also promotes it to int, so
    // to_string gives digits.
    const std::string header = " Migration Docs  " + tabs[s] + " (" + std::to_string(s + 1) + "/7)";
    EXPECT_EQ(tui_screen_text_at(screen, 0, 0, static_cast<int>(header.size())), header);
    EXPECT_EQ(cell_at(screen, 0, 17).style.fg, palette_colour(PaletteSlot::Highlight));
    EXPECT_EQ(tui_screen_row(screen, 11),
              migration_docs_row(" Line " + std::to_string(anchor + 1) + "/576", 90));
  }
}

TEST(TuiMigrationDocs, ErrorReferenceAtTheEndAndTheFooter) {
  // With 22 text rows the lowest scroll would be 554. Drawing at 559 shows that the draw uses the
  // scroll it is given and leaves the rows beyond the document blank.
  const Screen screen = migration_docs_screen(24, 80, 559, 6);
  EXPECT_EQ(tui_screen_row(screen, 0),
            tui_row_cells({{0, " Migration Docs  7. Error Reference (7/7)"},
                           {54, "[j/k] [Tab] [1-7] [?/Esc]"}},
                          80));
  // The empty first entry stands for the header row, so that an index in this list equals a screen
  // row; the loop below starts at 1 for the same reason.
  const std::vector<std::string> rows = {
      "",
      " == 7. Error Reference ==",
      "",
      "  6000  ERR_PAUSED",
      "        Pool is paused by authority. Wait for unpause.",
      "  6003  ERR_ZERO",
      "        Amount is zero. Provide a non-zero swap amount.",
      "  6010  ERR_AUTH",
      "        Unauthorized. Wrong authority or missing co-sign.",
      "  6015  ERR_DISC",
      "        Invalid discriminator. Account is not a migration pool.",
      "  6031  ERR_MIG",
      "        Migration error: pool ended, not started, or wrong type.",
      "  6032  ERR_CAP",
      "        Migration cap exceeded (total or per-wallet limit).",
      "  6033  ERR_CLOSED",
      "        Migration pool is already closed.",
  };
  for (size_t r = 1; r < rows.size(); ++r) {
    EXPECT_EQ(tui_screen_row(screen, static_cast<int>(r)), migration_docs_row(rows[r], 80))
        << "row " << r;
  }
  for (int r = static_cast<int>(rows.size()); r < 23; ++r) {
    EXPECT_EQ(tui_screen_row(screen, r), std::string(80, ' ')) << "row " << r;
  }
  EXPECT_EQ(tui_screen_row(screen, 23), migration_docs_row(" Line 560/576", 80));
  // An entry mixes styles on one line: the code at column 2 in the negative colour, the name at
  // column 8 in bold. Its explanation on the next line is dim.
  EXPECT_EQ(cell_at(screen, 3, 2).style.fg, palette_colour(PaletteSlot::Negative));
  EXPECT_TRUE(cell_at(screen, 3, 8).style.bold);
  EXPECT_EQ(cell_at(screen, 4, 8).style, palette_style(PaletteSlot::Dim));
}

TEST(TuiMigrationDocs, TutorialsStartOnTheirLines) {
  for (size_t i = 0; i < kMigrationTutorialLines.size(); ++i) {
    SCOPED_TRACE(i);
    const Screen screen = migration_docs_screen(8, 60, kMigrationTutorialLines[i], 3);
    const std::string title = "Tutorial " + std::to_string(i + 1) + ": ";
    // Only the prefix is compared, with its length taken from the title, so the two-digit
    // tutorials 10 to 15 fit the same check.
    EXPECT_EQ(tui_screen_text_at(screen, 1, 0, 2 + static_cast<int>(title.size())), "  " + title);
    EXPECT_EQ(tui_screen_text_at(screen, 2, 0, 16), "    Difficulty: ");
    EXPECT_EQ(tui_screen_row(screen, 3), std::string(60, ' '));
  }
}

TEST(TuiMigrationDocs, TutorialLinesAreStyledByHowTheyStart) {
  // Tutorial 1: title, difficulty, blank, then its steps.
  const Screen screen = migration_docs_screen(20, 70, kMigrationTutorialLines[0], 3);
  EXPECT_EQ(tui_screen_text_at(screen, 1, 0, 34), "  Tutorial 1: Simple 1:1 Migration");
  EXPECT_EQ(cell_at(screen, 1, 2).style.fg, palette_colour(PaletteSlot::Highlight));
  EXPECT_TRUE(cell_at(screen, 1, 2).style.bold);
  EXPECT_EQ(tui_screen_text_at(screen, 2, 0, 24), "    Difficulty: Beginner");
  // The label fills columns 0 to 15, so column 16 is the first letter of the level itself.
  EXPECT_EQ(cell_at(screen, 2, 16).style, palette_style(PaletteSlot::Text));
  // "## Steps" bold, a "  $" command line in the highlight colour, plain text in normal text.
  EXPECT_EQ(tui_screen_text_at(screen, 7, 0, 9), " ## Steps");
  EXPECT_TRUE(cell_at(screen, 7, 1).style.bold);
  EXPECT_EQ(tui_screen_text_at(screen, 9, 0, 22), "   $ vmr migrate list ");
  EXPECT_EQ(cell_at(screen, 9, 3).style, palette_style(PaletteSlot::Highlight));
  EXPECT_EQ(cell_at(screen, 8, 3).style, palette_style(PaletteSlot::Text));
}

TEST(TuiMigrationDocs, TypesTemplatesAndQuickReferenceRows) {
  // The first type's two lines, the first template's two lines, a quick-reference row.
  Screen screen = migration_docs_screen(6, 100, kMigrationDocAnchors[1] + 2, 1);
  EXPECT_EQ(tui_screen_row(screen, 1), migration_docs_row("  [0] Simple 1:1 Beginner", 100));
  EXPECT_EQ(tui_screen_row(screen, 2),
            migration_docs_row("    Swap old tokens for new tokens at a 1:1 ratio.", 100));
  EXPECT_EQ(tui_screen_row(screen, 3), migration_docs_row("    Flags: --", 100));
  EXPECT_EQ(cell_at(screen, 1, 2).style.fg, palette_colour(PaletteSlot::Highlight));
  // Column 17 is the "B" of "Beginner": the level is dim while the type's name before it is
  // highlighted.
  EXPECT_EQ(cell_at(screen, 1, 17).style, palette_style(PaletteSlot::Dim));

  screen = migration_docs_screen(6, 100, kMigrationDocAnchors[4] + 2, 4);
  EXPECT_EQ(tui_screen_row(screen, 1),
            migration_docs_row("   #  Name                Type          Flags       BPS  Lvl Decay",
                               100));
  EXPECT_EQ(tui_screen_row(screen, 3),
            migration_docs_row("   1 Basic Referral      Type 0 (1:1)", 100));
  EXPECT_EQ(tui_screen_row(screen, 4),
            tui_row_cells({{5, "REF"},
                           {20, "500"},
                           {26, "1"},
                           {30, "100/0/0"},
                           {42, "Simple 1:1 with single-level referral"}},
                          100));

  // The last template: two-digit number, a four-digit fee.
  screen = migration_docs_screen(6, 100, kMigrationDocAnchors[4] + 4 + 2 * 16, 4);
  // Templates start four lines after the heading and take two lines each, so number 17 is at 483 +
  // 4 + 32 = 519.
  EXPECT_EQ(tui_screen_row(screen, 1),
            tui_row_cells({{2, "17"}, {5, "Ambassador"}, {25, "Type 8 (Gated)"}}, 100));
  // The 25 cells end just before column 30, where the decay figures start. The four-digit fee
  // still begins at column 20, so the level stays at column 26.
  EXPECT_EQ(tui_screen_text_at(screen, 2, 5, 25), "GATED+REF      1500  3   ");

  screen = migration_docs_screen(6, 100, kMigrationDocAnchors[2] + 4, 2);
  EXPECT_EQ(
      tui_screen_row(screen, 1),
      tui_row_cells(
          {{2, "0 (1:1)"}, {21, "vmr migrate swap <pool> <amt>"}, {52, "Nothing"}, {65, "--"}},
          100));
}

TEST(TuiMigrationDocs, PageHeightAndTheLastLines) {
  // A tall window scrolled as far as it goes: the document's last line is on the last text row.
  MigrationView view;
  const Screen screen = migration_docs_screen(40, 80, 576 - 38, 6, &view);
  EXPECT_EQ(view.docs_page_height, 38);
  EXPECT_EQ(tui_screen_row(screen, 37),
            migration_docs_row("        Migration pool is already closed.", 80));
  EXPECT_EQ(tui_screen_row(screen, 38), std::string(80, ' '));
  EXPECT_EQ(tui_screen_row(screen, 39), migration_docs_row(" Line 539/576", 80));
  // The error heading is on row 22, not the first row.
  EXPECT_EQ(tui_screen_text_at(screen, 22, 0, 25), " == 7. Error Reference ==");
}

TEST(TuiMigrationDocs, KeyHintOnlyAboveTwentySevenColumns) {
  Screen narrow = migration_docs_screen(10, 27, 0, 0);
  EXPECT_EQ(tui_screen_row(narrow, 0), " Migration Docs  1. Overvie");
  Screen wide = migration_docs_screen(10, 28, 0, 0);
  // The hint goes over the header's start, as it does on every window under 43 columns.
  EXPECT_EQ(tui_screen_row(wide, 0), " M[j/k] [Tab] [1-7] [?/Esc]w");
  // A section byte past the last shows "?" and its own count.
  Screen odd = migration_docs_screen(10, 60, 0, 9);
  EXPECT_EQ(tui_screen_text_at(odd, 0, 0, 25), " Migration Docs  ? (10/7)");
}

TEST(TuiMigrationDocs, SectionKeysLandOnTheDrawnAnchors) {
  testing::TuiFilledUi filled;
  MigrationView& view = filled.ui.migration_view;
  // Captures the view by reference, so each draw updates the page height that the next navigation
  // call reads.
  const auto draw = [&](int rows, int cols) {
    Screen screen(rows, cols);
    draw_migration_docs(screen.window(), view);
    return screen;
  };
  // A tall window: the last section's jump stops at 576 - 38, so its heading is not on row 1.
  view.docs_open = true;
  // This draw has to come before the jump: it stores a page height of 38, from which the limit of
  // 538 follows.
  draw(40, 80);
  docs_select_section(filled.ui, 6);
  EXPECT_EQ(view.docs_scroll, 576 - 38);
  Screen screen = draw(40, 80);
  EXPECT_EQ(tui_screen_text_at(screen, 22, 0, 25), " == 7. Error Reference ==");
  EXPECT_EQ(tui_screen_text_at(screen, 0, 17, 24), "7. Error Reference (7/7)");
  // Scrolled to 483 the section follows: 5. Strategy Templates.
  view.docs_scroll = 483;
  // 483 is exactly the fifth anchor, so this also covers the boundary: a section counts from its
  // heading line on.
  help_section_for_scroll(filled.ui);
  screen = draw(20, 80);
  EXPECT_EQ(tui_screen_text_at(screen, 0, 17, 27), "5. Strategy Templates (5/7)");
  EXPECT_EQ(tui_screen_text_at(screen, 1, 0, 28), " == 5. Strategy Templates ==");
  // The docs key opens at the tutorial of the selected pool's type.
  view.docs_open = false;
  view.selected = true;
  view.selected_address = filled.state->migrations.entries[1].address;  // type 12
  migration_docs_key(filled.ui);
  screen = draw(20, 80);
  EXPECT_EQ(tui_screen_text_at(screen, 1, 0, 38), "  Tutorial 13: SOL-for-Token Migration");
  EXPECT_EQ(tui_screen_text_at(screen, 0, 17, 18), "4. Tutorials (4/7)");
}

TEST(TuiMigrationDocs, DocWriterNumbersEveryLine) {
  Screen screen(5, 20);
  DocWriter writer{.win = screen.window(), .skip = 2, .row_limit = 4};
  std::vector<std::optional<int>> rows;
  for (int i = 0; i < 6; ++i) rows.push_back(doc_next_row(writer));
  EXPECT_EQ(rows,
            (std::vector<std::optional<int>>{std::nullopt, std::nullopt, 1, 2, 3, std::nullopt}));
  // Lines without a row are counted too; otherwise the fixed anchors would shift with scroll and
  // window height.
  EXPECT_EQ(writer.line, 6);
  // An empty line takes a number and prints nothing.
  DocWriter lines{.win = screen.window(), .skip = 0, .row_limit = 4};
  doc_line(lines, "", palette_style(PaletteSlot::Text));
  doc_line(lines, "abc", palette_style(PaletteSlot::Text));
  EXPECT_EQ(tui_screen_row(screen, 1), std::string(20, ' '));
  EXPECT_EQ(tui_screen_row(screen, 2), " abc" + std::string(16, ' '));
}

TEST(TuiMigrationDocs, FormatU16Small) {
  std::array<char, 8> buf;
  // Both calls write into the same buffer, so each result is compared before the next call
  // overwrites it.
  EXPECT_EQ(format_u16_small(buf, 0).value(), "0");
  EXPECT_EQ(format_u16_small(buf, 65535).value(), "65535");
}

}  // namespace
}  // namespace vmr::tui
