// The frames of `vmr ops`: composed in memory, then written in one write each. Every absent or
// unknown value shows as such, never as a zero. Text from the service passes
// sanitize_outside_line before it enters a frame, so that no field breaks its line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agents/ops/snapshot.hpp"
#include "core/settings.hpp"

namespace vmr::ops {

// The frame width for a render width: at least 80.
uint16_t ops_frame_width(uint16_t width);

// Appends the 3-byte glyph `n` times and a line feed.
void ops_write_rule(std::string& out, std::string_view glyph, size_t n);

// Texts of at most 12 bytes unchanged; else the first 6 bytes, "..", the last 4.
std::string ops_shorten_address(std::string_view text);

// Appends `text`, then spaces until its display width (bytes that are not UTF-8 continuation
// bytes) reaches `columns`; a longer text is not cut.
void ops_write_padded(std::string& out, std::string_view text, size_t columns);

// "[" + n "█" + (10 - n) "░" + "]", n = x clamped to 0..1, times 10, rounded half away from zero.
void write_fraction_bar(std::string& out, double x);

// "just now" (negative), "42s", "5m07s", "3h05m", "2d".
void format_age_ms(std::string& out, int64_t ms);

// One frame of the fleet at `now_ms` for a render width.
std::string ops_render(const Settings& settings, const OpsSnapshot& snapshot, int64_t now_ms,
                       uint16_t width);

}  // namespace vmr::ops
