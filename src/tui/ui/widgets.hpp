// Text-cell widgets of the panels: ratio bars, bar charts, gauges, and braille-dot price charts
// over a ring of up to 24 values. They draw into a window in the active palette's colours,
// allocate nothing, and draw nothing (or clip at the window's edge) where they do not fit. Rows
// and columns are the window's own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/accounts/pool_account.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

// The filled and empty cells of bars and gauges.
inline constexpr uint32_t kBarFilledGlyph = '#';
inline constexpr uint32_t kBarEmptyGlyph = '-';
// Braille cells are this code point plus their dot pattern.
inline constexpr uint32_t kBrailleBase = 0x2800;

// Values of a chart, oldest first from the slot `end - count` (mod 24); `end` is the slot after
// the newest value.
inline constexpr size_t kValueRingSize = 24;
using ValueRing = std::array<uint32_t, kValueRingSize>;

struct BarChartItem {
  std::string_view label;
  uint64_t value = 0;
  Colour colour{};
  bool has_colour = false;  // without a colour the bar is drawn in the information colour
};

struct BarChartOptions {
  bool show_values = false;
  uint8_t decimals = 0;  // 0 prints the raw integer
};

enum class GaugeMode : uint8_t {
  Usage = 0,   // high is bad
  Health = 1,  // high is good
};

struct GaugeOptions {
  bool show_percent = false;
  Colour colour{};
  bool use_colour = false;  // `colour` instead of the mode's
  GaugeMode mode = GaugeMode::Usage;
};

// A bar of `width` cells split in the ratio a : b, a's part in `colour_a`.
void draw_ratio_bar(const Window& win, int row, int col, uint16_t width, double a, double b,
                    Colour colour_a, Colour colour_b);

// One bar per item from `first_row` on: its label (cut to `label_width`), the bar scaled to the
// largest value, and with show_values the value.
void draw_bar_chart(const Window& win, int first_row, uint16_t width,
                    std::span<const BarChartItem> items, uint16_t label_width,
                    BarChartOptions options);

// A gauge of `percent` (clamped to 0..100), with show_percent followed by the percent.
void draw_gauge(const Window& win, int row, int col, uint16_t width, double percent,
                GaugeOptions options);

// The closes of the pool's non-empty hourly candles, oldest first, into `out`; their count.
uint8_t collect_hourly_closes(const PoolViewFields& pool, ValueRing& out);

// One text row of braille cells, two values per cell at four levels each, right-aligned.
void draw_sparkline(const Window& win, int row, int col, uint16_t width, const ValueRing& values,
                    uint8_t count, uint8_t end, const Style& style);

// Like the sparkline on two text rows (eight levels), or one when the window has no row below.
void draw_braille_chart(const Window& win, int row, int col, uint16_t width,
                        const ValueRing& values, uint8_t count, uint8_t end, const Style& style);

// The dot pattern of one cell whose left and right dot columns stand at the given levels (taken
// modulo 8, 3 and above full): the bottom dot row always, then a dot more per level.
uint8_t braille_pattern(uint8_t left_level, uint8_t right_level);

}  // namespace vmr::tui
