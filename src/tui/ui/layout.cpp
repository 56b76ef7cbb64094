/*
 * Turns a list of panels into bordered boxes on a character grid. build_panel_grid picks the shape
 * and assigns each panel a track and relative sizes; draw_panel_grid converts those sizes into
 * cells, places the rectangles and paints borders, focus ring and titles. A border character is
 * not stored anywhere: it is worked out from the finished rectangles around it, so the whole
 * layout must be placed before the first border is drawn. The returned interiors are where panels
 * draw their content, and append_panel_rect records such windows in the UI state.
 */
#include "tui/ui/layout.hpp"

#include <algorithm>

#include "tui/state/ui_state.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {

namespace {

// Indexed by the numeric value of PanelKind, so the order here must follow that enumeration.
constexpr std::array<std::string_view, kPanelKinds> kPanelLabels = {
    "1:Stats", "2:Pools", "3:Detail", "4:Wallet", "5:Events", "6:Farms",
    "7:ML",    "8:DeFi",  "9:AI",     "0:Trade",  "\\:Chan"};

// A box below either minimum keeps its place in the grid but is not drawn.
constexpr uint16_t kGridSlotMinWidth = 16;
constexpr uint16_t kGridSlotMinHeight = 4;

// Columns and rows of a grid of n boxes.
struct GridShape {
  uint8_t columns;
  uint8_t rows;
};

GridShape grid_shape(uint8_t n) {
  // Indexed by the number of boxes. Shapes may have spare cells: 5 boxes use a 3 x 2 grid and
  // leave its last cell empty.
  static constexpr std::array<GridShape, 16> kShapes = {{{0, 0},
                                                         {1, 1},
                                                         {2, 1},
                                                         {3, 1},
                                                         {2, 2},
                                                         {3, 2},
                                                         {3, 2},
                                                         {4, 2},
                                                         {4, 2},
                                                         {4, 3},
                                                         {4, 3},
                                                         {4, 3},
                                                         {4, 3},
                                                         {4, 4},
                                                         {4, 4},
                                                         {4, 4}}};
  // The modulo keeps the index inside the table; 16 boxes therefore read as 0.
  return kShapes[n % 16];
}

// Start offsets of `count` tracks sized by `percent` over `total` cells; starts[count] is the end.
std::array<int, kGridTracks + 1> track_starts(const std::array<uint8_t, kGridTracks>& percent,
                                              uint8_t count, int total) {
  // The span covers `count` entries of a four-entry array, so callers must clamp `count` to
  // kGridTracks first.
  const std::array<uint16_t, kGridTracks> sizes =
      split_by_weights(std::span(percent.data(), count), static_cast<uint16_t>(total));
  // Running sums: two equal tracks over 80 cells give 0, 40, 80. Entries past the last track
  // repeat the end, so indexing them gives zero length rather than a stray position.
  std::array<int, kGridTracks + 1> starts{};
  for (size_t k = 0; k < count; ++k) starts[k + 1] = starts[k] + sizes[k];
  for (size_t k = count + 1; k <= kGridTracks; ++k) starts[k] = starts[count];
  return starts;
}

// Position and length of a slot along one axis: it grows by one cell into its neighbour when a
// track follows, so the two share a border line, and is clipped to the area.
void place_on_axis(const std::array<int, kGridTracks + 1>& starts, uint8_t tracks, uint8_t first,
                   uint8_t span, int area_size, int& pos, int& length) {
  // Positions past the last track are clamped to the end, which leaves such a slot with length 0.
  const uint8_t start = std::min(first, tracks);
  const uint8_t span_end = static_cast<uint8_t>((first + span) % 16);
  const uint8_t end = std::min(span_end, tracks);
  pos = starts[start];
  length = std::max(starts[end] - pos, 0);
  // With starts 0, 40, 80, the first slot grows from 40 to 41 cells and covers 0 to 40, while the
  // second begins at 40; that common cell is the shared line. The last slot has no track after it
  // and does not grow.
  if (span_end < tracks && starts[end] < area_size) ++length;
  if (pos + length > area_size) length = std::max(area_size - pos, 0);
}

// A box one cell wide or high has no distinct opposite sides, so it neither draws a border nor
// counts as one for its neighbours' junctions.
bool slot_has_border(const SlotRect& r) { return r.width > 1 && r.height > 1; }

// The character depends only on the layout and the position, not on which box is being drawn.
// Neighbours painting the same shared cell therefore agree on it, and a later pass can change the
// style without breaking a junction.
void draw_border_cell(const Window& area, const PanelGrid& grid, const GridLayout& layout, int x,
                      int y, const Style& style) {
  area.set(y, x, panel_junction_char(panel_border_sides(grid, layout, x, y)), style);
}

// The edge loops leave out the corners, which are drawn once each at the end.
void draw_slot_border(const Window& area, const PanelGrid& grid, const GridLayout& layout,
                      const SlotRect& r) {
  const Style style = palette_style(PaletteSlot::Border);
  const int right = r.x + r.width - 1;
  const int bottom = r.y + r.height - 1;
  for (int x = r.x + 1; x < right; ++x) draw_border_cell(area, grid, layout, x, r.y, style);
  for (int x = r.x + 1; x < right; ++x) draw_border_cell(area, grid, layout, x, bottom, style);
  for (int y = r.y + 1; y < bottom; ++y) draw_border_cell(area, grid, layout, r.x, y, style);
  for (int y = r.y + 1; y < bottom; ++y) draw_border_cell(area, grid, layout, right, y, style);
  draw_border_cell(area, grid, layout, r.x, r.y, style);
  draw_border_cell(area, grid, layout, right, r.y, style);
  draw_border_cell(area, grid, layout, r.x, bottom, style);
  draw_border_cell(area, grid, layout, right, bottom, style);
}

// Repaints the box's whole border in the focus colour. It has to run after all plain borders, or a
// neighbour would paint the shared lines back in the ordinary colour.
void draw_focus_ring(const Window& area, const PanelGrid& grid, const GridLayout& layout,
                     const SlotRect& r) {
  const Style style = palette_style(PaletteSlot::Focus);
  const int right = r.x + r.width - 1;
  const int bottom = r.y + r.height - 1;
  for (int x = r.x; x <= right; ++x) {
    draw_border_cell(area, grid, layout, x, r.y, style);
    draw_border_cell(area, grid, layout, x, bottom, style);
  }
  for (int y = r.y + 1; y < bottom; ++y) {
    draw_border_cell(area, grid, layout, r.x, y, style);
    draw_border_cell(area, grid, layout, right, y, style);
  }
}

void draw_slot_title(const Window& area, const SlotRect& r, std::string_view title, bool focused) {
  if (r.width < 6 || r.x + 2 >= area.width() || r.y >= area.height()) return;
  Style style = focused ? palette_style(PaletteSlot::AccentText, PaletteSlot::Accent)
                        : palette_style(PaletteSlot::Dim);
  style.bold = focused;
  // Six columns stay reserved: a corner and a border cell at each end, plus a blank on both sides
  // of the text. A box 16 wide has room for 10 columns of title, from r.x + 3 to r.x + 12.
  const std::string_view cut = fit_columns(title, r.width - 6);
  area.set(r.y, r.x + 2, ' ', style);
  const TextEnd end = print(area, r.y, r.x + 3, cut, style);
  if (end.col < area.width()) area.set(r.y, end.col, ' ', style);
}

}  // namespace

std::string_view panel_label(PanelKind kind) {
  const auto index = static_cast<size_t>(kind);
  return index < kPanelKinds ? kPanelLabels[index] : kPanelLabels[0];
}

// Largest-remainder division. Weights 1, 1, 1 over 80 cells get 26 each with remainder 2; the two
// cells left over go to the first two, giving 27, 27, 26.
std::array<uint16_t, kGridTracks> split_by_weights(std::span<const uint8_t> weights,
                                                   uint16_t total) {
  std::array<uint16_t, kGridTracks> sizes{};
  const size_t n = std::min(weights.size(), kGridTracks);
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += weights[i];
  // Returning here also protects the divisions by `sum` below.
  if (n == 0 || sum == 0) return sizes;
  std::array<uint32_t, kGridTracks> remainders{};
  uint32_t used = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t share = uint32_t{total} * weights[i];
    sizes[i] = static_cast<uint16_t>(share / sum);
    remainders[i] = share % sum;
    used += sizes[i];
  }
  uint32_t leftover = total > used ? total - used : 0;
  while (leftover > 0) {
    size_t best = 0;
    for (size_t i = 1; i < n; ++i) {
      // The strict comparison leaves a tie with the lower index.
      if (remainders[i] > remainders[best]) best = i;
    }
    if (remainders[best] == 0) break;
    ++sizes[best];
    // Clearing the winner's remainder limits each track to one extra cell. The remainders add up
    // to leftover times sum and each is below sum, so there are enough nonzero ones for every
    // leftover cell.
    remainders[best] = 0;
    --leftover;
  }
  return sizes;
}

PanelGrid build_panel_grid(uint8_t n, std::span<const std::string_view> titles,
                           std::span<const uint8_t> weights) {
  PanelGrid grid;
  // Makes 16 an empty grid. With no boxes the loop below does not run, so the zero column count is
  // never used as a divisor.
  n %= 16;
  const GridShape shape = grid_shape(n);
  grid.columns = shape.columns;
  grid.rows = shape.rows;
  std::array<uint8_t, kGridTracks> column_weight{};
  for (uint8_t i = 0; i < n; ++i) {
    PanelSlot& slot = grid.slots[i];
    slot.title = titles[i];
    slot.min_width = kGridSlotMinWidth;
    slot.min_height = kGridSlotMinHeight;
    slot.column = static_cast<uint8_t>(i % shape.columns);
    slot.row = static_cast<uint8_t>(i / shape.columns);
    // A weight of 0 is raised to 1 so that the panel still claims some width.
    slot.weight = std::max<uint8_t>(weights[i], 1);
    // The heaviest box in a column decides its width. Weights 1, 3, 2, 1, 2 fill three columns
    // with weights 1, 3, 2.
    column_weight[slot.column] = std::max(column_weight[slot.column], slot.weight);
  }
  uint32_t weight_sum = 0;
  for (size_t c = 0; c < shape.columns; ++c) {
    column_weight[c] = std::max<uint8_t>(column_weight[c], 1);
    weight_sum += column_weight[c];
  }
  weight_sum = std::max<uint32_t>(weight_sum, 1);
  int given = 0;
  // Every column but the last is rounded down and the last takes what remains, so the total is
  // 100: column weights 1, 3, 2 become 16, 50 and 34.
  for (size_t c = 0; c + 1 < shape.columns; ++c) {
    grid.column_percent[c] = static_cast<uint8_t>(column_weight[c] * 100 / weight_sum);
    given += grid.column_percent[c];
  }
  if (shape.columns > 0)
    grid.column_percent[shape.columns - 1] = static_cast<uint8_t>(std::max(100 - given, 0));
  for (size_t r = 0; r < shape.rows; ++r) {
    const bool last = r + 1 == shape.rows;
    // The last row absorbs the rounding in the same way: three rows get 33, 33, 34.
    grid.row_percent[r] =
        static_cast<uint8_t>(last ? 100 - (shape.rows - 1) * (100 / shape.rows) : 100 / shape.rows);
  }
  grid.count = n;
  return grid;
}

GridLayout draw_panel_grid(const Window& area, const PanelGrid& grid, uint8_t focus) {
  GridLayout layout;
  const uint8_t count = std::min<uint8_t>(grid.count, kGridSlots);
  const int width = area.width();
  const int height = area.height();
  // An area this small gets an empty layout, in which no slot is shown.
  if (count == 0 || width < 4 || height < 3) return layout;

  const uint8_t columns = std::min<uint8_t>(grid.columns, kGridTracks);
  const uint8_t rows = std::min<uint8_t>(grid.rows, kGridTracks);
  const auto xs = track_starts(grid.column_percent, columns, width);
  const auto ys = track_starts(grid.row_percent, rows, height);
  // All rectangles and shown flags are settled before anything is painted, because junctions look
  // at neighbouring boxes. A box that turns out too small is only hidden; its space is not handed
  // to the others.
  for (uint8_t i = 0; i < count; ++i) {
    const PanelSlot& slot = grid.slots[i];
    SlotRect& r = layout.rects[i];
    place_on_axis(xs, columns, slot.column, slot.column_span, width, r.x, r.width);
    place_on_axis(ys, rows, slot.row, slot.row_span, height, r.y, r.height);
    layout.shown[i] = r.width >= slot.min_width && r.height >= slot.min_height;
  }

  for (uint8_t i = 0; i < count; ++i) {
    if (layout.shown[i] && slot_has_border(layout.rects[i]))
      draw_slot_border(area, grid, layout, layout.rects[i]);
  }
  if (focus < count && layout.shown[focus] && slot_has_border(layout.rects[focus]))
    draw_focus_ring(area, grid, layout, layout.rects[focus]);
  // Titles come after both border passes because they overwrite cells of the top border.
  for (uint8_t i = 0; i < count; ++i) {
    if (layout.shown[i] && !grid.slots[i].title.empty())
      draw_slot_title(area, layout.rects[i], grid.slots[i].title, i == focus);
  }
  for (uint8_t i = 0; i < count; ++i) {
    const SlotRect& r = layout.rects[i];
    // One cell of border is taken off each side. Hidden slots keep a default Window.
    if (layout.shown[i])
      layout.interiors[i] = area.child(r.x + 1, r.y + 1, r.width - 2, r.height - 2);
  }
  return layout;
}

bool point_on_panel_border(std::span<const SlotRect> rects, std::span<const bool> shown,
                           uint8_t count, int x, int y) {
  // The smallest of the four limits keeps the index valid for both spans, whatever count is
  // passed.
  const size_t n = std::min({size_t{count}, kGridSlots, rects.size(), shown.size()});
  for (size_t i = 0; i < n; ++i) {
    const SlotRect& r = rects[i];
    if (!shown[i] || !slot_has_border(r)) continue;
    const int right = r.x + r.width - 1;
    const int bottom = r.y + r.height - 1;
    const bool in_columns = x >= r.x && x <= right;
    const bool in_rows = y >= r.y && y <= bottom;
    if (in_columns && (y == r.y || y == bottom)) return true;
    if (in_rows && (x == r.x || x == right)) return true;
  }
  return false;
}

// Hidden boxes are ignored, so no junction points at a line that was not drawn. A top-left corner
// sees right and below, 4 + 2 = 6; where two boxes meet on the top edge, left is added and the
// mask is 7. Both become "+".
uint8_t panel_border_sides(const PanelGrid& grid, const GridLayout& layout, int x, int y) {
  const auto on = [&](int px, int py) {
    return point_on_panel_border(layout.rects, layout.shown, grid.count, px, py);
  };
  uint8_t sides = 0;
  if (y > 0 && on(x, y - 1)) sides |= 8;
  if (on(x + 1, y)) sides |= 4;
  if (on(x, y + 1)) sides |= 2;
  if (x > 0 && on(x - 1, y)) sides |= 1;
  return sides;
}

// A single neighbour counts as a straight line, so line ends get the same character as the line
// itself. Corners, tees and crossings fall to the default.
uint32_t panel_junction_char(uint8_t sides) {
  switch (sides & 15) {
    case 0:
      return ' ';
    case 1:
    case 4:
    case 5:
      return '-';
    case 2:
    case 8:
    case 10:
      return '|';
    default:
      return '+';
  }
}

void append_panel_rect(UiState& ui, const Window& win, PanelKind kind) {
  // The index stays below kPanelSlots; once the array is full, the next entry replaces the first.
  const size_t at = ui.rect_count % kPanelSlots;
  // Offsets are clamped before the cast because a negative one would wrap to a large unsigned
  // value.
  ui.panel_rects[at] = {static_cast<uint16_t>(std::max(win.x(), 0)),
                        static_cast<uint16_t>(std::max(win.y(), 0)),
                        static_cast<uint16_t>(win.width()), static_cast<uint16_t>(win.height())};
  ui.rect_kinds[at] = static_cast<uint8_t>(kind);
  ui.rect_count = static_cast<uint8_t>((ui.rect_count + 1) % kPanelSlots);
}

}  // namespace vmr::tui
