// The AI panel's chat: a status header, the advisor's chat ring as word-wrapped messages with role
// marks and the tree of tool steps, the answer still streaming in, a welcome screen before
// anything was said, and the input line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tui/state/chat_message.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;
struct AppState;

// Draws nothing on a window below 4 rows or 20 columns.
void draw_chat_panel(const StateLock& held, const Window& win, const AppState& state);

// The column where the message's text starts: 2 x turn + 3 for a step of the tool tree (a tool
// call, tool result or progress message of a non-zero turn), else 7.
uint16_t chat_prefix_width(const ChatMessage& message);

// Where the line of `text` that starts at `start` ends for `width` columns: after the first line
// feed within the width, at the end of the text when the rest fits, else before the last blank of
// the line's second half, else at `start + width`, less a character that would be cut (but one
// character at least).
size_t wrap_line_end(std::string_view text, size_t start, size_t width);

// The number of lines `text` wraps to at `width` (at least 1); leading blanks of a line are
// skipped.
size_t wrapped_line_count(std::string_view text, size_t width);

}  // namespace vmr::tui
