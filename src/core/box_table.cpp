/*
 * Builds a bordered text table out of strings. Rows are checked and cleaned of control characters
 * as they are added, so rendering can write stored cells as they are. Border lines and row lines
 * are both computed from the same column widths, which keeps the vertical bars aligned. Printing
 * renders into a string first and sends the result out in one call.
 */
#include "core/box_table.hpp"

#include "core/console.hpp"
#include "core/sanitize.hpp"

namespace vmr {
namespace {

constexpr std::string_view kHorizontal = "─";
constexpr std::string_view kVertical = "│";

struct BorderPieces {
  std::string_view left, junction, right;
};
constexpr BorderPieces kTop{"┌", "┬", "┐"};
constexpr BorderPieces kMiddle{"├", "┼", "┤"};
constexpr BorderPieces kBottom{"└", "┴", "┘"};

std::string border_line(const BoxTable& t, const BorderPieces& p) {
  std::string line(p.left);
  for (size_t i = 0; i < t.columns.size(); ++i) {
    // The extra 2 covers the one-space margins that row_line puts around each cell: width 6 gives
    // 8 dashes.
    for (unsigned k = 0; k < t.columns[i].width + 2; ++k) line += kHorizontal;
    line += i + 1 < t.columns.size() ? p.junction : p.right;
  }
  line += "\n";
  return line;
}

template <class Cells>
std::string row_line(const BoxTable& t, const Cells& cells) {
  std::string line(kVertical);
  for (size_t i = 0; i < t.columns.size(); ++i) {
    // A row with fewer cells than columns gets blank ones, so one pushed straight into table.rows
    // still draws its full width.
    std::string_view cell = i < cells.size() ? std::string_view(cells[i]) : std::string_view();
    line += " ";
    line += box_format_cell(cell, t.columns[i].width, t.columns[i].align);
    line += " ";
    line += kVertical;
  }
  line += "\n";
  return line;
}

}  // namespace

std::string box_format_cell(std::string_view text, unsigned width, uint8_t align) {
  // Returning here for text that fills the cell keeps the unsigned subtraction below from
  // wrapping.
  if (text.size() >= width) return std::string(text.substr(0, width));
  const size_t pad = width - text.size();
  switch (align & 3) {
    case kAlignRight:
      return std::string(pad, ' ') + std::string(text);
    case kAlignCenter: {
      // An odd space goes after the text: 3 bytes in width 8 leave a pad of 5, so 2 before and 3
      // after.
      const size_t before = pad / 2;
      return std::string(before, ' ') + std::string(text) + std::string(pad - before, ' ');
    }
    default:
      return std::string(text) + std::string(pad, ' ');
  }
}

Result<void> box_table_add_row(BoxTable& table, std::span<const std::string_view> cells) {
  if (cells.size() != table.columns.size()) return fail(Error::ColumnCountMismatch);
  std::vector<std::string> row;
  row.reserve(cells.size());
  for (auto cell : cells) row.push_back(sanitize_outside_line(cell));
  table.rows.push_back(std::move(row));
  return {};
}

Result<void> box_table_add_row(BoxTable& table, std::initializer_list<std::string_view> cells) {
  return box_table_add_row(table, std::span<const std::string_view>(cells.begin(), cells.size()));
}

Result<void> box_table_render(const BoxTable& table, Writer& w) {
  std::vector<std::string_view> headers;
  for (const auto& c : table.columns) headers.push_back(c.header);
  if (auto r = w.write(border_line(table, kTop)); !r) return r;
  if (auto r = w.write(row_line(table, headers)); !r) return r;
  if (auto r = w.write(border_line(table, kMiddle)); !r) return r;
  for (const auto& row : table.rows) {
    if (auto r = w.write(row_line(table, row)); !r) return r;
  }
  return w.write(border_line(table, kBottom));
}

void box_table_print(const BoxTable& table) {
  std::string out;
  StringWriter w(out);
  (void)box_table_render(table, w);
  print_text(out);
}

}  // namespace vmr
