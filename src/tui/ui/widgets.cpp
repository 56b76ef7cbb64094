/*
 * Turns numbers into character cells: two-part bars, labelled bar charts, gauges and braille
 * charts, written straight into the window passed in. The bar widgets convert a share to a count
 * of filled cells, then paint a filled run followed by the rest. The two braille charts share one
 * path: chart_levels picks values from the ring and scales them to dot levels, chart_span places
 * them, and pairs of levels become dot patterns. Nothing is kept between calls, but palette
 * colours are looked up at the time of drawing.
 */
#include "tui/ui/widgets.hpp"

#include <algorithm>
#include <cmath>

#include "core/decimal_amount.hpp"
#include "core/fixed_format.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using Slot = PaletteSlot;

Style on_background(Colour fg) { return Style{fg, palette_colour(Slot::Background)}; }

void draw_run(const Window& win, int row, int col, int cells, uint32_t glyph, const Style& style) {
  for (int i = 0; i < cells; ++i) win.set(row, col + i, glyph, style);
}

// round(x), halves away from zero, as a cell count within 0..limit (not-a-number gives 0).
int rounded_cells(double x, int limit) {
  // The comparison is negated because not-a-number fails x > 0 too; a plain x <= 0 would let it
  // through to the cast.
  if (!(x > 0)) return 0;
  // The limit is tested before the cast, since converting an infinite or huge double to int is
  // undefined.
  return x >= limit ? limit : static_cast<int>(std::round(x));
}

bool starts_inside(const Window& win, int row, int col) {
  return row < win.height() && col < win.width();
}

// The levels of a chart: at most 2 x width values, oldest first, each scaled between the
// smallest non-zero value and the largest to 0..top; a zero stays at 0, and a flat series sits
// at `flat`. Returns how many values there are.
constexpr size_t kMaxChartValues = kValueRingSize;
size_t chart_levels(const ValueRing& values, uint8_t count, uint8_t end, uint16_t width,
                    uint32_t top, uint8_t flat, std::array<uint8_t, kMaxChartValues>& levels) {
  // A count above 24 is cut here, so the start slot below cannot wrap under zero and no slot is
  // read twice.
  const size_t held = std::min<size_t>(count, kValueRingSize);
  // Two values share a cell, hence 2 x width. The start slot is computed from held, not n, so a
  // narrow chart keeps the oldest values: 8 held with end 8 in 2 cells reads slots 0 to 3.
  const size_t n = std::min<size_t>(held, 2u * width);
  const size_t first = (end + kValueRingSize - held) % kValueRingSize;
  std::array<uint32_t, kMaxChartValues> picked{};
  for (size_t i = 0; i < n; ++i) picked[i] = values[(first + i) % kValueRingSize];
  uint32_t min = 0;
  uint32_t max = 0;
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    max = std::max(max, picked[i]);
    if (picked[i] != 0) {
      min = any ? std::min(min, picked[i]) : picked[i];
      any = true;
    }
  }
  // With no non-zero value, min and max must differ so that zeros scale to level 0 instead of
  // taking the flat level.
  if (!any) {
    min = 0;
    max = 1;
  }
  for (size_t i = 0; i < n; ++i) {
    if (max == min) {
      levels[i] = flat;
    } else if (picked[i] < min) {
      levels[i] = 0;
    } else {
      // The product needs 64 bits, as top times a 32-bit difference can exceed 32. The division
      // truncates, so only the largest value reaches top: with top 3, min 10 and max 20, a 15
      // gives 3 * 5 / 10 = 1.
      const uint64_t scaled = uint64_t{top} * (picked[i] - min) / (max - min);
      levels[i] = static_cast<uint8_t>(std::min<uint64_t>(top, scaled));
    }
  }
  return n;
}

// The first column and the number of cells of a chart of `n` values in `width` columns: short
// charts are right-aligned.
struct ChartSpan {
  int first_col;
  int cells;
};
ChartSpan chart_span(int col, uint16_t width, size_t n) {
  // An odd count needs one more, half-used cell: 3 values in 4 columns take 2 cells starting at
  // col + 2.
  const int cells = static_cast<int>((n + 1) / 2);
  if (cells < width) return {col + width - cells, cells};
  return {col, width};
}

// Dots of the upper cell of a two-row chart for a column at `level` (4..7 reach into it).
uint8_t upper_left_dots(uint8_t level) {
  // Dots stack from the bottom up, 0x40 being the lowest left one. Level 4 lights just that dot,
  // because levels 0 to 3 already account for the four dots of the lower cell.
  uint8_t dots = 0;
  if (level >= 4) dots |= 0x40;
  if (level >= 5) dots |= 0x04;
  if (level >= 6) dots |= 0x02;
  if (level >= 7) dots |= 0x01;
  return dots;
}
uint8_t upper_right_dots(uint8_t level) {
  uint8_t dots = 0;
  if (level >= 4) dots |= 0x80;
  if (level >= 5) dots |= 0x20;
  if (level >= 6) dots |= 0x10;
  if (level >= 7) dots |= 0x08;
  return dots;
}

}  // namespace

void draw_ratio_bar(const Window& win, int row, int col, uint16_t width, double a, double b,
                    Colour colour_a, Colour colour_b) {
  // The sum is the divisor below, so a zero sum has to leave here.
  if (width < 4 || !starts_inside(win, row, col) || a + b == 0) return;
  // A share outside 0..1 (a negative part) still fills only the bar's own cells.
  const int filled = rounded_cells(width * a / (a + b), width);
  // For 1 : 3 over 8 cells a gets 2 and b the other 6. For 3 and -1 over 4 cells the share is 1.5,
  // and the limit cuts 6 cells to 4.
  draw_run(win, row, col, filled, kBarFilledGlyph, on_background(colour_a));
  draw_run(win, row, col + filled, width - filled, kBarFilledGlyph, on_background(colour_b));
}

void draw_bar_chart(const Window& win, int first_row, uint16_t width,
                    std::span<const BarChartItem> items, uint16_t label_width,
                    BarChartOptions options) {
  // The bound is the bitwise or of the two numbers: a label width of 10 asks for 14 cells.
  if (width < (label_width | 4)) return;
  // Starting at 1 keeps the share from dividing by zero when every value is zero.
  uint64_t max = 1;
  for (const BarChartItem& item : items) max = std::max(max, item.value);
  const int reserved = label_width + 1 + (options.show_values ? 12 : 0);
  const int bar_width = std::max(width - reserved, 0);
  if (bar_width < 2) return;
  // Labels start at column 1 and a blank column follows them, so a label width of 4 puts the bar
  // at column 6.
  const int bar_col = label_width + 2;
  for (size_t i = 0; i < items.size(); ++i) {
    const int row = first_row + static_cast<int>(i);
    if (row < 0 || row >= win.height()) break;
    const BarChartItem& item = items[i];
    put(win, row, 1, fit_columns(item.label, label_width),
        on_background(palette_colour(Slot::Dim)));
    const double share = static_cast<double>(item.value) / static_cast<double>(max);
    // This truncates where the ratio bar and gauge round: half of a 7-cell bar fills 3 cells, and
    // a small non-zero value may fill none.
    const int filled = std::min(static_cast<int>(share * bar_width), bar_width);
    const Colour colour = item.has_colour ? item.colour : palette_colour(Slot::Info);
    draw_run(win, row, bar_col, filled, kBarFilledGlyph, on_background(colour));
    draw_run(win, row, bar_col + filled, bar_width - filled, kBarEmptyGlyph,
             on_background(palette_colour(Slot::SecondBorder)));
    if (options.show_values) {
      std::array<char, 16> buffer{};
      const auto text =
          options.decimals == 0
              ? format_fixed(buffer, " {}", item.value)
              : format_fixed(buffer, " {:.2f}",
                             human_amount(static_cast<double>(item.value), options.decimals));
      put(win, row, bar_col + bar_width, text.value_or(" ?"),
          on_background(palette_colour(Slot::Text)));
    }
  }
}

void draw_gauge(const Window& win, int row, int col, uint16_t width, double percent,
                GaugeOptions options) {
  if (width < 4 || !starts_inside(win, row, col)) return;
  // Five cells are set aside for the four characters of the percent, so a width of 5 leaves no bar
  // and nothing is drawn.
  const int bar = options.show_percent ? std::max(width - 5, 0) : width;
  if (bar == 0) return;
  // Not-a-number is replaced first because std::clamp does not bring it into range.
  const double p = std::isnan(percent) ? 0 : std::clamp(percent, 0.0, 100.0);
  const int filled = rounded_cells(bar * p / 100, bar);
  // The thresholds look at the unrounded percent: in Usage mode 49.6 prints as 50% but keeps the
  // colour for values below 50.
  Colour colour;
  if (options.use_colour) {
    colour = options.colour;
  } else if (options.mode == GaugeMode::Health) {
    colour = palette_colour(p < 30 ? Slot::Negative : p < 70 ? Slot::Warning : Slot::Positive);
  } else {
    colour = palette_colour(p < 50 ? Slot::Positive : p < 80 ? Slot::Warning : Slot::Negative);
  }
  draw_run(win, row, col, filled, kBarFilledGlyph, on_background(colour));
  draw_run(win, row, col + filled, bar - filled, kBarEmptyGlyph,
           on_background(palette_colour(Slot::SecondBorder)));
  if (options.show_percent) {
    std::array<char, 5> buffer{};
    put(win, row, col + bar, format_fixed(buffer, "{:>3.0f}%", p).value_or("  ?%"),
        on_background(colour));
  }
}

// Packs the kept closes from slot 0 without gaps, so the returned count can serve as both the
// count and the end of a chart call. Slots from the count on keep their old contents. The ring
// must have room for kHourlyCandleCount values.
uint8_t collect_hourly_closes(const PoolViewFields& pool, ValueRing& out) {
  uint8_t count = 0;
  for (size_t k = 0; k < kHourlyCandleCount; ++k) {
    const Candle& candle =
        pool.hourly_candles[candle_ring_slot(pool.hourly_index, k, kHourlyCandleCount)];
    if (candle_is_empty(candle)) continue;
    out[count++] = candle_close(candle);
  }
  return count;
}

uint8_t braille_pattern(uint8_t left_level, uint8_t right_level) {
  // The modulo comes before the cap, so 7 becomes 3 but 8 wraps to 0.
  const uint8_t l = std::min<uint8_t>(left_level % 8, 3);
  const uint8_t r = std::min<uint8_t>(right_level % 8, 3);
  uint8_t pattern = 0x40 | 0x80;
  if (l >= 1) pattern |= 0x04;
  if (l >= 2) pattern |= 0x02;
  if (l >= 3) pattern |= 0x01;
  if (r >= 1) pattern |= 0x20;
  if (r >= 2) pattern |= 0x10;
  if (r >= 3) pattern |= 0x08;
  return pattern;
}

void draw_sparkline(const Window& win, int row, int col, uint16_t width, const ValueRing& values,
                    uint8_t count, uint8_t end, const Style& style) {
  if (width == 0 || !starts_inside(win, row, col)) return;
  std::array<uint8_t, kMaxChartValues> levels{};
  const size_t n = chart_levels(values, count, end, width, 3, 2, levels);
  const ChartSpan span = chart_span(col, width, n);
  for (int k = 0; k < span.cells; ++k) {
    const size_t left = 2 * static_cast<size_t>(k);
    // An odd count leaves the last cell without a right value; level 0 still shows its bottom dot.
    const uint8_t right = left + 1 < n ? levels[left + 1] : 0;
    win.set(row, span.first_col + k, kBrailleBase + braille_pattern(levels[left], right), style);
  }
}

void draw_braille_chart(const Window& win, int row, int col, uint16_t width,
                        const ValueRing& values, uint8_t count, uint8_t end, const Style& style) {
  if (width == 0 || row >= win.height()) return;
  const bool two_rows = row + 1 < win.height();
  std::array<uint8_t, kMaxChartValues> levels{};
  // On two rows the flat level 3 exactly fills the lower cell and leaves the upper one blank; on
  // one row the flat level 1 lights two of the four dots.
  const size_t n = two_rows ? chart_levels(values, count, end, width, 7, 3, levels)
                            : chart_levels(values, count, end, width, 3, 1, levels);
  const ChartSpan span = chart_span(col, width, n);
  for (int k = 0; k < span.cells; ++k) {
    const size_t left = 2 * static_cast<size_t>(k);
    const uint8_t l = levels[left];
    const uint8_t r = left + 1 < n ? levels[left + 1] : 0;
    uint8_t lower = braille_pattern(std::min<uint8_t>(l, 3), std::min<uint8_t>(r, 3));
    const int at = span.first_col + k;
    if (!two_rows) {
      win.set(row, at, kBrailleBase + lower, style);
      continue;
    }
    if (l >= 4) lower |= 0x47;
    if (r >= 4) lower |= 0xB8;
    win.set(row + 1, at, kBrailleBase + lower, style);
    // The upper cell is written even when neither level reaches it, as a blank braille cell that
    // replaces what was there. Levels 5 and 2 give 0x44 here.
    win.set(row, at, kBrailleBase + (upper_left_dots(l) | upper_right_dots(r)), style);
  }
}

}  // namespace vmr::tui
