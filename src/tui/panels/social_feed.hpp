// The social feed panel: the posts of the selected board and thread in one of 23 skins (the feed
// state's social layout). Skin 0 is the plain imageboard view; the others dress the same posts in
// the look of a chat or social network, with its theme's colours, header and decorations. Also
// the small routines the boards views share: the chan header, the composer line, role names and
// the post, day and message-count labels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "tui/state/feed_state.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {

class StateLock;

// The nine colours a skin draws with: the text colours, and one name colour per post role.
struct SkinPalette {
  Colour background;
  Colour text;
  Colour dim;
  Colour header;
  Colour accent;  // rules and quotes
  Colour user;
  Colour peer;
  Colour system;
  Colour agent;
};

// Skin `layout` (1..22) takes its colours from the theme of the same name (theme 49 + layout);
// skin 0, and any value past the last skin, from the active palette.
SkinPalette skin_palette(uint8_t layout);

// "you", "anon", "system", or for an agent "risk", "scout" or "agent" by its source.
std::string_view feed_role_name(const FeedItem& item);

// ">>No." and `number` followed by two blanks.
Result<std::string_view> format_post_label(std::span<char> buffer, uint64_t number);
// "-- ", `text` and " --".
Result<std::string_view> format_day_separator(std::span<char> buffer, std::string_view text);
// `count` followed by " msgs".
Result<std::string_view> format_msgs_label(std::span<char> buffer, uint64_t count);

// The posts of the selected board and thread, oldest first (at most 32); their count.
using ThreadPosts = std::array<FeedItem, kThreadRecentPosts>;
size_t load_selected_thread_posts(const StateLock& held, const FeedState& feed, ThreadPosts& out);

// Row 0: the selected board's name, " > " and the selected thread's title ("?" without one), and
// "[b:back]" on a panel wider than 30 columns.
void render_chan_header(const StateLock& held, const Window& win, const FeedState& feed,
                        const SkinPalette& palette);

// The social composer on the panel's last row: the prompt of its mode, the text and a cursor.
void render_feed_composer(const Window& win, const FeedState& feed);

// The whole panel in the current skin.
void render_social_feed(const StateLock& held, const Window& win, const FeedState& feed);

}  // namespace vmr::tui
