// A text table drawn with Unicode box characters, as `pool list` and the other listings print
// it. Widths count bytes, not characters: a cell is padded or cut to its column's width in bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/output.hpp"

namespace vmr {

enum BoxAlign : uint8_t { kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2 };

struct BoxColumn {
  std::string_view header;  // must outlive the table (callers pass literals)
  unsigned width;           // cell width in bytes, without the one-space margins
  uint8_t align;            // BoxAlign; only the low two bits are read (3 counts as left)
};

struct BoxTable {
  explicit BoxTable(std::span<const BoxColumn> cols) : columns(cols.begin(), cols.end()) {}
  std::vector<BoxColumn> columns;
  std::vector<std::vector<std::string>> rows;  // one owned cell per column
};

// Appends a copy of `cells`. A row whose cell count differs from the column count fails with
// ColumnCountMismatch and leaves the table unchanged. Cells are outside text (token and pool
// names), so their control characters and line breaks are replaced (sanitize_outside_line).
Result<void> box_table_add_row(BoxTable& table, std::span<const std::string_view> cells);
Result<void> box_table_add_row(BoxTable& table, std::initializer_list<std::string_view> cells);

// Writes the top border, the header row, the middle border, every row in insertion order and the
// bottom border; returns the first write error.
Result<void> box_table_render(const BoxTable& table, Writer& w);

// Renders into memory and prints the whole table as one message on standard error.
void box_table_print(const BoxTable& table);

// One cell padded or cut to `width` bytes by `align` (exposed for other fixed-width listings).
std::string box_format_cell(std::string_view text, unsigned width, uint8_t align);

}  // namespace vmr
