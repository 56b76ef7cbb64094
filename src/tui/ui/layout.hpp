// The panel layout: which panels exist and in what order they are listed, and the grid engine that
// turns a list of panels into bordered boxes sharing their border lines, with junctions where
// borders meet, a ring around the focused box and a title in each top border. The main area and
// several panels (the DeFi quad view, the detail, wallet and trade bodies) split their space with
// the same engine. All borders are ASCII.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "tui/state/panel_kind.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct UiState;

// Column weights of the panels, indexed by kind.
inline constexpr std::array<uint8_t, kPanelKinds> panel_weights = {1, 3, 2, 1, 2, 2, 2, 2, 3, 4, 3};

// The panel's title and tab text ("2:Pools"); its first character is the key that toggles it. A
// value past the last kind gives "1:Stats".
std::string_view panel_label(PanelKind kind);

inline constexpr size_t kGridSlots = 16;
inline constexpr size_t kGridTracks = 4;  // columns or rows a grid sizes

// `total` cells shared in proportion to the first min(weights.size(), 4) weights; the cells that
// integer division leaves over go one each to the largest remainders, the lower index first on a
// tie. Every size is 0 when there is no weight or they sum to 0.
std::array<uint16_t, kGridTracks> split_by_weights(std::span<const uint8_t> weights,
                                                   uint16_t total);

// One box of a grid.
struct PanelSlot {
  std::string_view title;  // drawn into the top border; may be empty
  uint16_t min_width = 0;  // cells, the border included; a smaller box is not drawn
  uint16_t min_height = 0;
  uint8_t column = 0;
  uint8_t row = 0;
  uint8_t column_span = 1;
  uint8_t row_span = 1;
  uint8_t weight = 1;  // at least 1
};

struct PanelGrid {
  std::array<PanelSlot, kGridSlots> slots{};
  uint8_t columns = 0;  // at most 4
  uint8_t rows = 0;     // at most 4
  // Relative sizes of the columns and rows; any positive weights work.
  std::array<uint8_t, kGridTracks> column_percent{};
  std::array<uint8_t, kGridTracks> row_percent{};
  uint8_t count = 0;  // slots in use
};

// A box of a drawn grid relative to its area, its shared border lines included.
struct SlotRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What draw_panel_grid drew: per slot, whether it is shown, its rectangle, and the window inside
// its border (only shown slots have one).
struct GridLayout {
  std::array<bool, kGridSlots> shown{};
  std::array<SlotRect, kGridSlots> rects{};
  std::array<Window, kGridSlots> interiors{};
};

// A grid of n boxes (n modulo 16) filled row by row: 1 to 3 side by side, 4 as 2 x 2, 5 and 6 as
// 3 x 2, 7 and 8 as 4 x 2, 9 to 12 as 4 x 3, more as 4 x 4. Each box is at least 16 x 4, a
// column is as wide as its heaviest box asks, and the rows share the height evenly.
// `titles` and `weights` hold at least n entries.
PanelGrid build_panel_grid(uint8_t n, std::span<const std::string_view> titles,
                           std::span<const uint8_t> weights);

// Draws the grid's borders, the focus ring around slot `focus` (16 or more: none) and the titles
// into `area`; boxes below their minimum size are left out. Neighbouring boxes overlap by one
// cell and share that border line.
GridLayout draw_panel_grid(const Window& area, const PanelGrid& grid, uint8_t focus);

// True when (x, y) lies on the border of one of the first `count` shown boxes (at most 16) that
// is at least 2 x 2.
bool point_on_panel_border(std::span<const SlotRect> rects, std::span<const bool> shown,
                           uint8_t count, int x, int y);

// The border cell's neighbours that are on a border too: 8 above, 4 right, 2 below, 1 left.
uint8_t panel_border_sides(const PanelGrid& grid, const GridLayout& layout, int x, int y);

// The border character of a side mask: "-", "|", "+" or a blank.
uint32_t panel_junction_char(uint8_t sides);

// Appends the interior window `win` (negative offsets as 0) and its kind to the hit rectangles;
// the count wraps at 16.
void append_panel_rect(UiState& ui, const Window& win, PanelKind kind);

}  // namespace vmr::tui
