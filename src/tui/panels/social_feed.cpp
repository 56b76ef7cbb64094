/*
 * Draws the selected thread in one of several interchangeable skins, each a pair of header and
 * post functions plus a few flags in `kSkins`. `render_social_feed` picks the skin and its
 * palette, copies the thread's posts, and gathers all of this in a `FeedFrame` that the drawing
 * functions share. The header draws first, then each post function takes a start row and returns
 * the next free one until the list area is full, and an open composer comes last on the bottom
 * row. Post functions may run past the list area, because `list_put` drops rows outside it.
 */
#include "tui/panels/social_feed.hpp"

#include <algorithm>
#include <string>

#include "core/fixed_format.hpp"
#include "core/strings.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/state/app_state.hpp"
#include "tui/ui/helpers.hpp"
#include "tui/ui/settings.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {

namespace {

// Skin k (1..22) is dressed in theme kFirstSkinTheme - 1 + k, which bears the skin's name.
constexpr size_t kFirstSkinTheme = 50;
// Rows 0 and 1 belong to the header functions; `list_put` refuses to draw above this row, so a
// header can use both without posts overwriting them.
constexpr int kListTop = 2;

// What one frame of the panel reads.
struct FeedFrame {
  // The references and the span point at the caller's objects, among them locals of
  // `render_social_feed`, so a frame must not be kept after that call returns.
  const StateLock& held;
  const Window& win;
  const FeedState& feed;
  const SkinPalette& palette;
  std::span<const FeedItem> posts;
  int64_t now;
  int w;
  int h;
  // With 20 rows this is 20 while reading and 19 while composing, which keeps row 19 free for the
  // composer.
  int end;  // the row below the list area
};

// Takes the background from the skin, not the active theme, so text cells match the fill behind
// them.
Style skin_style(const FeedFrame& f, Colour colour, bool bold = false) {
  return Style{colour, f.palette.background, bold};
}
Style text_style(const FeedFrame& f) { return skin_style(f, f.palette.text); }
Style feed_dim_style(const FeedFrame& f) { return skin_style(f, f.palette.dim); }
Style header_style(const FeedFrame& f) { return skin_style(f, f.palette.header, true); }
Style accent_style(const FeedFrame& f) { return skin_style(f, f.palette.accent); }

// Looks at the low two bits of the role alone, so the risk and scout agents share the agent
// colour; `feed_role_name` is what tells them apart.
Colour role_colour(const SkinPalette& palette, const FeedItem& item) {
  switch (item.role & 3) {
    case kRoleUser:
      return palette.user;
    case kRolePeer:
      return palette.peer;
    case kRoleSystem:
      return palette.system;
    default:
      return palette.agent;
  }
}
Style role_style(const FeedFrame& f, const FeedItem& item) {
  return skin_style(f, role_colour(f.palette, item), true);
}

// Uses the same mask as `role_colour`, so a post's colour and its layout branch agree even when
// higher bits of the role are set.
bool is_feed_role(const FeedItem& item, uint8_t role) { return (item.role & 3) == role; }

// Puts `text` on `row` when the row lies in the list area; the caller moves to the next row.
TextEnd list_put(const FeedFrame& f, int row, int col, std::string_view text, const Style& style) {
  // A skipped piece returns its own start column. Pieces chained after it on the same row then get
  // a column that is too small, but they are skipped as well because the row is the same.
  if (row < kListTop || row >= f.end) return {row, col};
  return put(f.win, row, col, text, style);
}

// A post's text on one row from `col`, cut to the panel.
void text_row(const FeedFrame& f, int row, int col, std::string_view text, const Style& style) {
  // Leaves the last column blank: from column 1 in an 80-column panel the text gets 78 columns, 1
  // to 78.
  list_put(f, row, col, fit_columns(text, f.w - col - 1), style);
}

// `text` ending one column before the right edge.
void right_row(const FeedFrame& f, int row, std::string_view text, const Style& style) {
  // The limit of width - 2 leaves a blank column on both sides. In 80 columns "Delivered" starts
  // at 80 - 1 - 9 = 70 and ends at 78.
  const std::string_view shown = fit_columns(text, f.w - 2);
  list_put(f, row, std::max(f.w - 1 - static_cast<int>(shown.size()), 0), shown, style);
}

void centred_row(const FeedFrame& f, int row, std::string_view text, const Style& style) {
  const std::string_view shown = fit_columns(text, f.w);
  // An odd remainder goes to the right: "-- Today --" has 11 characters, so in 80 columns it
  // starts at 69 / 2 = 34.
  list_put(f, row, std::max((f.w - static_cast<int>(shown.size())) / 2, 0), shown, style);
}

// Ages are measured against the frame's single clock reading, so posts drawn in one frame agree
// with each other. Keep `buffer` alive as long as the returned view is used.
std::string_view post_age(const FeedFrame& f, const FeedItem& item, std::span<char> buffer) {
  return format_age(buffer, f.now - item.time);
}

// The returned view points into `id`, so the caller supplies the array and must keep it alive
// until the text is drawn.
std::string_view poster_id(const FeedFrame& f, const FeedItem& item, std::array<char, 8>& id) {
  id = tui_short_id(item.author, f.feed.selected_board);
  return {id.data(), id.size()};
}

// A selection at or beyond `board_count` yields "?" instead of reading an entry outside the boards
// in use.
std::string_view board_name(const FeedState& feed) {
  return feed.selected_board < feed.board_count ? feed.boards[feed.selected_board].name.view()
                                                : std::string_view("?");
}

// "[b:back]" at width - 10 when the panel is at least `min_width` wide.
void back_hint(const FeedFrame& f, int min_width) {
  // The hint fills width - 10 to width - 3. Headers that pass 31 show it from the same width as
  // `render_chan_header`, whose test is "more than 30".
  if (f.w >= min_width) put(f.win, 0, f.w - 10, "[b:back]", feed_dim_style(f));
}

// ---- headers

void chan_header(const FeedFrame& f) { render_chan_header(f.held, f.win, f.feed, f.palette); }

void discord_header(const FeedFrame& f) {
  const TextEnd end = put(f.win, 0, 1, "#", feed_dim_style(f));
  put(f.win, 0, end.col, board_name(f.feed), header_style(f));
  back_hint(f, 31);
}

void bloomberg_header(const FeedFrame& f) {
  put(f.win, 0, 1, "Velmor TERMINAL", header_style(f));
  back_hint(f, 31);
  // The quotes are a constant string, so they do not follow any price held in the state. It is
  // exactly 69 characters long, so the limit leaves it whole.
  put(f.win, 1, 1,
      fit_columns("SOL 142.50 +2.3% | BTC 98200 -0.1% | ETH 3150 +1.8% | VMR 0.042 +5.7%", 69),
      accent_style(f));
}

void telegram_header(const FeedFrame& f) {
  chan_header(f);
  // Drawn after the shared header so that it stays readable over a long thread title; it ends at
  // width - 13, short of the back hint at width - 10.
  put(f.win, 0, f.w - 18, "online", skin_style(f, f.palette.system));
}

void matrix_header(const FeedFrame& f) {
  chan_header(f);
  put(f.win, 0, f.w - 18, "[E2EE]", skin_style(f, f.palette.system));
  put(f.win, 1, 1, "Topic: Velmor DeFi Discussion", feed_dim_style(f));
}

void snapchat_header(const FeedFrame& f) {
  chan_header(f);
  // The counter sits at width - 22, left of the back hint, and is omitted in narrow panels where
  // it would run into the board and thread names.
  if (f.w < 36) return;
  std::array<char, 24> streak{};
  // Counts the items in `feed.feed`, not the posts of the shown thread: 4 items give "~7~ Chat".
  put(f.win, 0, f.w - 22,
      format_fixed(streak, "~{}~ Chat", f.feed.feed.count + 3).value_or("~?~ Chat"),
      accent_style(f));
}

void whatsapp_header(const FeedFrame& f) {
  put(f.win, 0, 1, board_name(f.feed), header_style(f));
  if (f.w >= 31) put(f.win, 0, f.w - 20, "typing...", feed_dim_style(f));
  back_hint(f, 21);
  put(f.win, 1, 1, "Messages are end-to-end encrypted", feed_dim_style(f));
}

void reddit_header(const FeedFrame& f) {
  chan_header(f);
  put(f.win, 1, 1, "Commented in r/velmor", feed_dim_style(f));
}

void slack_header(const FeedFrame& f) {
  // Each `put` returns the column after its text, and the next piece starts there, so the pieces
  // follow each other whatever their length.
  TextEnd end = put(f.win, 0, 1, "Velmor Workspace", header_style(f));
  end = put(f.win, 0, end.col + 1, "#", feed_dim_style(f));
  put(f.win, 0, end.col, board_name(f.feed), text_style(f));
  back_hint(f, 31);
}

void tiktok_header(const FeedFrame& f) {
  TextEnd end = put(f.win, 0, 1, "FYP", header_style(f));
  end = put(f.win, 0, end.col, " | ", feed_dim_style(f));
  put(f.win, 0, end.col, "Following", feed_dim_style(f));
  back_hint(f, 31);
}

void youtube_header(const FeedFrame& f) {
  std::array<char, 24> comments{};
  TextEnd end = put(f.win, 0, 1,
                    format_fixed(comments, "{} Comments", f.feed.feed.count).value_or("Comments"),
                    header_style(f));
  put(f.win, 0, end.col + 2, "Top comments v", feed_dim_style(f));
  back_hint(f, 31);
}

void twitch_header(const FeedFrame& f) {
  TextEnd end = put(f.win, 0, 1, "CHAT", header_style(f));
  std::array<char, 24> viewers{};
  // A made-up audience derived from the feed size: 10 items show 12 * 10 + 47 = 167 viewers, and
  // an empty feed shows 47.
  put(f.win, 0, end.col + 2,
      format_fixed(viewers, "{} viewers", 12ull * f.feed.feed.count + 47).value_or("viewers"),
      skin_style(f, f.palette.peer));
  back_hint(f, 31);
  put(f.win, 1, 1, "Followers-only | Slow mode", feed_dim_style(f));
}

void imessage_header(const FeedFrame& f) { back_hint(f, 21); }

void wechat_header(const FeedFrame& f) {
  put(f.win, 0, 1, board_name(f.feed), header_style(f));
  back_hint(f, 21);
}

void mastodon_header(const FeedFrame& f) {
  chan_header(f);
  // "Local | Federated" takes 17 columns from width - 28 to width - 12, which leaves a blank
  // column before the back hint; below 49 columns it is omitted.
  if (f.w < 49) return;
  TextEnd end = put(f.win, 0, f.w - 28, "Local", text_style(f));
  end = put(f.win, 0, end.col, " | ", feed_dim_style(f));
  put(f.win, 0, end.col, "Federated", feed_dim_style(f));
}

// ---- posts: each draws post `pos` from `row` and returns the row after it

int classic_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  // `Window::set` is called directly here, without the row check of `list_put`, so the check is
  // repeated; without it the rule could land on the composer's row. The row still advances when
  // nothing is drawn.
  if (row >= kListTop && row < f.end) {
    for (int col = 1; col < f.w - 1; ++col) f.win.set(row, col, '-', accent_style(f));
  }
  ++row;
  TextEnd end = list_put(f, row, 1, feed_role_name(item), role_style(f, item));
  if (is_feed_role(item, kRolePeer)) {
    std::array<char, 8> id{};
    end = list_put(f, row, end.col, ":", feed_dim_style(f));
    list_put(f, row, end.col, poster_id(f, item, id), feed_dim_style(f));
  }
  if (item.reactions > 0) {
    std::array<char, 16> plus{};
    // The two leading blanks part the count from whatever lies to its left on the row.
    list_put(f, row, f.w - 8, format_fixed(plus, "  [+{}]", item.reactions).value_or(""),
             accent_style(f));
  }
  ++row;
  list_put(f, row++, 1, fit_columns(item.view(), f.w - 2), text_style(f));
  return row;
}

int discord_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  // A rule appears only where the role changes, so a run of posts with one role reads as a block.
  // The comparison uses the thread index: the first visible post of a scrolled list is compared
  // with the hidden one above it. A post takes two rows, or three with the rule.
  if (pos > 0 && (f.posts[pos - 1].role & 3) != (item.role & 3)) {
    if (row >= kListTop && row < f.end) {
      for (int col = 1; col < f.w - 1; ++col) f.win.set(row, col, '-', accent_style(f));
    }
    ++row;
  }
  TextEnd end = list_put(f, row, 1, feed_role_name(item), role_style(f, item));
  std::array<char, 8> id{};
  if (is_feed_role(item, kRolePeer)) {
    end = list_put(f, row, end.col, ":", feed_dim_style(f));
    list_put(f, row, end.col, poster_id(f, item, id), feed_dim_style(f));
  } else if (is_feed_role(item, kRoleAgent)) {
    list_put(f, row, end.col, " [BOT]", accent_style(f));
  }
  // In a narrow panel the time would be written over the author's name on the same row, so it is
  // dropped below 25 columns.
  if (f.w >= 25) {
    std::array<char, 8> age{};
    std::array<char, 16> when{};
    right_row(f, row, format_fixed(when, "Today {}", post_age(f, item, age)).value_or("Today"),
              feed_dim_style(f));
  }
  ++row;
  text_row(f, row++, 1, item.view(), text_style(f));
  return row;
}

int twitter_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  const std::string_view name = feed_role_name(item);
  TextEnd end = list_put(f, row, 1, name, role_style(f, item));
  std::array<char, 48> handle{};
  // The minutes come from the position in the thread, not from the post's time: of 5 posts the
  // first shows 3 * 5 = 15m and the last 3m.
  list_put(f, row, end.col,
           format_fixed(handle, " @{} . {}m", name, 3 * (f.posts.size() - pos)).value_or(""),
           feed_dim_style(f));
  text_row(f, ++row, 1, item.view(), text_style(f));
  ++row;
  // This extra row exists for agent posts alone, so `row` advances inside the call and the footer
  // moves up for the others. The post takes four rows with it and three without.
  if (is_feed_role(item, kRoleAgent)) list_put(f, row++, 1, "Show thread", accent_style(f));
  std::array<char, 48> footer{};
  // The repost figure is half the reactions in integer division: 5 reactions show as 2 reposts and
  // 5 likes.
  list_put(
      f, row++, 1,
      format_fixed(footer, "Reply  Repost {}  Like {}  Views", item.reactions / 2, item.reactions)
          .value_or("Reply  Repost  Like  Views"),
      feed_dim_style(f));
  return row;
}

int fourchan_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  std::array<char, 48> label{};
  // Labels count from 1 while `pos` counts from 0, so the opening post is number 1.
  TextEnd end = list_put(f, row, 1, format_post_label(label, pos + 1).value_or(">>No.?  "),
                         feed_dim_style(f));
  end = list_put(f, row, end.col, is_feed_role(item, kRoleUser) ? "You" : "Anonymous",
                 role_style(f, item));
  if (pos == 0) end = list_put(f, row, end.col, " (OP)", accent_style(f));
  std::array<char, 24> place{};
  list_put(f, row, end.col, format_fixed(place, " [{}/{}]", pos + 1, f.posts.size()).value_or(""),
           feed_dim_style(f));
  if (f.w >= 17) {
    std::array<char, 8> age{};
    list_put(f, row, f.w - 7, post_age(f, item, age), feed_dim_style(f));
  }
  ++row;
  if (pos == 0) list_put(f, row++, 1, "File: defi_trade.jpg (42KB, 640x480)", feed_dim_style(f));
  const std::string_view text = item.view();
  // A leading ">" marks a quoted line and switches the whole row to the accent colour.
  text_row(f, row++, 1, text, text.starts_with(">") ? accent_style(f) : text_style(f));
  // Quotes the post before this one. Labels are one ahead of `pos`, so `pos` is already the
  // previous label: the post at index 3 is labelled 4 and quotes 3. The opening post has the file
  // row instead, so each post takes three rows.
  if (pos > 0) {
    std::array<char, 16> quote{};
    list_put(f, row++, 1, format_fixed(quote, ">>{}", pos).value_or(">>"), accent_style(f));
  }
  return row;
}

int telegram_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  std::array<char, 8> age{};
  const std::string_view when = post_age(f, item, age);
  if (is_feed_role(item, kRoleUser)) {
    // Reserves room for the age, the "vv" mark and the blanks around them. With 80 columns and the
    // age "5m" the text gets 72; a text of 10 then fills 63 to 72, the age 74 to 75 and the mark
    // 77 to 78.
    const int room = std::max(f.w - 5 - static_cast<int>(when.size()) - 1, 0);
    const std::string_view text = fit_columns(item.view(), room);
    const int col =
        std::max(f.w - 4 - static_cast<int>(when.size()) - 1 - static_cast<int>(text.size()), 0);
    const TextEnd end = list_put(f, row, col, text, text_style(f));
    list_put(f, row, end.col + 1, when, feed_dim_style(f));
    list_put(f, row, f.w - 3, "vv", accent_style(f));
    return row + 1;
  }
  // An agent's post quotes the start of the post before it, cut to 20 columns. The `pos > 0` test
  // keeps the first post from reading before the span.
  if (is_feed_role(item, kRoleAgent) && pos > 0) {
    const TextEnd end = list_put(f, row, 1, "| ", accent_style(f));
    list_put(f, row++, end.col, fit_columns(f.posts[pos - 1].view(), 20), feed_dim_style(f));
  }
  list_put(f, row++, 1, feed_role_name(item), role_style(f, item));
  const std::string_view text = fit_columns(item.view(), f.w - 4);
  const TextEnd end = list_put(f, row, 3, text, text_style(f));
  list_put(f, row++, end.col + 1, when, feed_dim_style(f));
  return row;
}

int bloomberg_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  std::string_view tag = "[ANON]";
  switch (item.role & 3) {
    case kRoleUser:
      tag = "[USER]";
      break;
    case kRoleSystem:
      tag = "[RTRS]";
      break;
    case kRoleAgent:
      // All agents share one role, so the tag depends on `source`; an agent that is neither risk
      // nor scout gets the general tag.
      tag = item.source == kSourceRisk    ? "[RISK]"
            : item.source == kSourceScout ? "[SCOT]"
                                          : "[VMR]";
      break;
    default:
      break;
  }
  std::array<char, 16> number{};
  TextEnd end =
      list_put(f, row, 1, format_fixed(number, "{}) ", pos + 1).value_or("?) "), feed_dim_style(f));
  end = list_put(f, row, end.col, tag, role_style(f, item));
  end = list_put(f, row, end.col, " ", text_style(f));
  if (is_feed_role(item, kRoleAgent) && item.source == kSourceRisk) {
    end = list_put(f, row, end.col, "<ALERT> ", skin_style(f, f.palette.peer, true));
  }
  // The prefix has no fixed width, so the text starts wherever the last piece ended and is cut to
  // what remains of the single row.
  text_row(f, row, end.col, item.view(), text_style(f));
  return row + 1;
}

int signal_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  if (is_feed_role(item, kRoleUser)) {
    right_row(f, row++, item.view(), text_style(f));
    // The status follows from the position alone: the last post of the thread shows "Delivered"
    // and earlier ones "Read".
    right_row(f, row++, pos + 1 == f.posts.size() ? "Delivered" : "Read", feed_dim_style(f));
  } else {
    // No author name is drawn in this skin, so the role colour of the text is what tells other
    // senders apart.
    text_row(f, row++, 2, item.view(), skin_style(f, role_colour(f.palette, item)));
    list_put(f, row++, 2, "[disappears in 24h]", feed_dim_style(f));
  }
  return row;
}

int matrix_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  std::array<char, 96> handle{};
  // When formatting fails, the short placeholder is drawn and the text follows it, because the
  // text column comes from `end`.
  const TextEnd end =
      list_put(f, row, 1,
               format_fixed(handle, "@{}:{}: ", feed_role_name(item), f.feed.service_host.view())
                   .value_or("@?: "),
               role_style(f, item));
  text_row(f, row++, end.col, item.view(), text_style(f));
  // A post without reactions takes one row instead of two, so the list stays dense.
  if (item.reactions > 0) {
    std::array<char, 16> plus{};
    list_put(f, row++, 3, format_fixed(plus, "[+1: {}]", item.reactions).value_or(""),
             accent_style(f));
  }
  return row;
}

int bluesky_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  std::array<char, 96> handle{};
  const TextEnd end =
      list_put(f, row, 1,
               format_fixed(handle, "@{}.{}", feed_role_name(item), f.feed.service_host.view())
                   .value_or("@?"),
               role_style(f, item));
  if (!is_feed_role(item, kRoleUser)) list_put(f, row, end.col, " [+]", accent_style(f));
  text_row(f, ++row, 1, item.view(), text_style(f));
  std::array<char, 48> footer{};
  // `++row` steps to the footer and the return adds one more, so the post takes three rows:
  // handle, text and footer.
  list_put(
      f, ++row, 1,
      format_fixed(footer, "Reply  Repost {}  Like {}  Quote", item.reactions / 2, item.reactions)
          .value_or("Reply  Repost  Like  Quote"),
      feed_dim_style(f));
  return row + 1;
}

int snapchat_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  // An empty post takes no rows. Returning `row` unchanged does not stall the list, since the
  // drawing loop advances the post index itself.
  if (item.text_length == 0) return row;
  const bool last = pos + 1 == f.posts.size();
  if (is_feed_role(item, kRoleUser)) {
    right_row(f, row++, item.view(), text_style(f));
    std::array<char, 24> opened{};
    // The minutes are derived from the distance to the end: with 5 posts, the one at index 3 shows
    // 2 * (5 - 3) = 4m.
    right_row(
        f, row++,
        last ? std::string_view("Delivered")
             : format_fixed(opened, "Opened . {}m", 2 * (f.posts.size() - pos)).value_or("Opened"),
        feed_dim_style(f));
    return row;
  }
  // The newest post from someone else gets its mark in column 1, which is free because the name
  // starts in column 2.
  if (last) list_put(f, row, 1, "*", accent_style(f));
  list_put(f, row++, 2, feed_role_name(item), role_style(f, item));
  text_row(f, row++, 3, item.view(), text_style(f));
  return row;
}

int whatsapp_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  std::array<char, 8> age{};
  const std::string_view when = post_age(f, item, age);
  if (is_feed_role(item, kRoleUser)) {
    // The 4 stands for two blanks and the two characters of "vv". With the age "5m" the tail is 6,
    // so an 80-column panel leaves the text 80 - 2 - 6 = 72 columns.
    const int tail = static_cast<int>(when.size()) + 4;  // " age vv"
    const std::string_view text = fit_columns(item.view(), f.w - 2 - tail);
    const int col = std::max(f.w - 1 - tail - static_cast<int>(text.size()), 0);
    TextEnd end = list_put(f, row, col, text, text_style(f));
    end = list_put(f, row, end.col + 1, when, feed_dim_style(f));
    list_put(f, row, end.col + 1, "vv", accent_style(f));
    return row + 1;
  }
  const std::string_view text = fit_columns(item.view(), f.w - 3);
  const TextEnd end = list_put(f, row, 2, text, text_style(f));
  // The text may use nearly the whole row, so the age is added only if it still ends inside the
  // panel; a long post loses its age, not its text.
  if (end.col + 1 + static_cast<int>(when.size()) < f.w) {
    list_put(f, row, end.col + 1, when, feed_dim_style(f));
  }
  return row + 1;
}

int reddit_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  std::array<char, 16> score{};
  // Zero reactions show as a hidden score instead of a 0.
  const std::string_view votes = item.reactions > 0
                                     ? format_fixed(score, "{}", item.reactions).value_or("?")
                                     : std::string_view("[score hidden]");
  TextEnd end = list_put(f, row, 1, "^", accent_style(f));
  end = list_put(f, row, end.col, votes, text_style(f));
  end = list_put(f, row, end.col + 1, "v ", feed_dim_style(f));
  end = list_put(f, row, end.col, "u/", feed_dim_style(f));
  end = list_put(f, row, end.col, feed_role_name(item), role_style(f, item));
  std::array<char, 24> ago{};
  // The hours are the distance to the end of the thread, not the post's age: the last of 5 posts
  // shows 1h and the first 5h.
  list_put(f, row, end.col, format_fixed(ago, " . {}h ago", f.posts.size() - pos).value_or(""),
           feed_dim_style(f));
  text_row(f, ++row, 1, item.view(), text_style(f));
  list_put(f, ++row, 1, "Reply  Share  Award", feed_dim_style(f));
  return row + 1;
}

int slack_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  TextEnd end = list_put(f, row, 1, feed_role_name(item), role_style(f, item));
  if (is_feed_role(item, kRoleAgent)) end = list_put(f, row, end.col, "  [APP]", accent_style(f));
  std::array<char, 8> age{};
  end = list_put(f, row, end.col, "  ", feed_dim_style(f));
  list_put(f, row, end.col, post_age(f, item, age), feed_dim_style(f));
  text_row(f, ++row, 1, item.view(), text_style(f));
  ++row;
  // The reaction and reply rows are optional, so a post takes two to four rows; `row` moves only
  // for a row that was used.
  if (item.reactions > 0) {
    std::array<char, 16> plus{};
    list_put(f, row++, 1, format_fixed(plus, ":+1: {}", item.reactions).value_or(":+1:"),
             accent_style(f));
  }
  if (is_feed_role(item, kRoleAgent)) {
    std::array<char, 16> replies{};
    // The number cycles with the position and is not counted from the thread: index 7 shows 7 % 5
    // = 2 replies.
    list_put(f, row++, 1, format_fixed(replies, "{} replies", pos % 5).value_or("replies"),
             skin_style(f, f.palette.agent));
  }
  // Drawn below the last post without advancing `row`. That is enough because no post follows it.
  if (pos + 1 == f.posts.size())
    list_put(f, row, 1, "Several people are typing...", feed_dim_style(f));
  return row;
}

int instagram_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  const TextEnd end = list_put(f, row, 1, "[o] ", accent_style(f));
  list_put(f, row, end.col, feed_role_name(item), role_style(f, item));
  list_put(f, row, f.w - 4, "...", feed_dim_style(f));
  text_row(f, ++row, 1, item.view(), text_style(f));
  std::array<char, 24> likes{};
  list_put(f, ++row, 1, format_fixed(likes, "<3 {} likes", item.reactions).value_or("<3 likes"),
           accent_style(f));
  std::array<char, 32> comments{};
  // The comment count is the number of posts loaded for the thread, so it reads the same under
  // each post.
  list_put(f, ++row, 1,
           format_fixed(comments, "View all {} comments", f.posts.size()).value_or("View all"),
           feed_dim_style(f));
  return row + 1;
}

int tiktok_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  const std::string_view name = feed_role_name(item);
  TextEnd end = list_put(f, row, 1, "@", role_style(f, item));
  list_put(f, row++, end.col, name, role_style(f, item));
  std::array<char, 16> hearts{};
  list_put(f, row++, 1, format_fixed(hearts, "* {}", item.reactions).value_or("*"),
           accent_style(f));
  std::array<char, 16> comments{};
  // The figure is the last digit of the post index: index 13 shows 3. The post takes six rows in
  // all.
  list_put(f, row++, 1, format_fixed(comments, "@ {}", pos % 10).value_or("@"), feed_dim_style(f));
  text_row(f, row++, 1, item.view(), text_style(f));
  list_put(f, row++, 1, "# velmor # defi # solana", skin_style(f, f.palette.system));
  end = list_put(f, row, 1, "~ original sound - @", feed_dim_style(f));
  list_put(f, row++, end.col, name, feed_dim_style(f));
  return row;
}

int facebook_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  TextEnd end = list_put(f, row, 1, feed_role_name(item), role_style(f, item));
  std::array<char, 32> when{};
  list_put(f, row, end.col,
           format_fixed(when, " [globe] . {}h", f.posts.size() - pos).value_or(" [globe]"),
           feed_dim_style(f));
  text_row(f, ++row, 1, item.view(), text_style(f));
  std::array<char, 40> counts{};
  list_put(
      f, ++row, 1,
      format_fixed(counts, "{} Likes  {} comments", item.reactions, pos % 8 + 1).value_or("Likes"),
      accent_style(f));
  list_put(f, ++row, 1, "Like . Comment . Repost . Send", feed_dim_style(f));
  return row + 1;
}

int youtube_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  TextEnd end = list_put(f, row, 1, "@", role_style(f, item));
  end = list_put(f, row, end.col, feed_role_name(item), role_style(f, item));
  std::array<char, 24> ago{};
  end = list_put(f, row, end.col, format_fixed(ago, "  {}h ago", f.posts.size() - pos).value_or(""),
                 feed_dim_style(f));
  // The opening post and system posts are marked as pinned; nothing in the post itself records
  // this, and their place in the list does not change.
  if (pos == 0 || is_feed_role(item, kRoleSystem)) {
    list_put(f, row, end.col + 2, "[pinned]", accent_style(f));
  }
  text_row(f, ++row, 1, item.view(), text_style(f));
  std::array<char, 40> votes{};
  list_put(
      f, ++row, 1,
      format_fixed(votes, "^ {}  v    {} replies", item.reactions, pos % 4 + 1).value_or("^ v"),
      feed_dim_style(f));
  return row + 1;
}

int twitch_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  TextEnd end{row, 1};
  if (is_feed_role(item, kRoleAgent)) {
    end = list_put(f, row, end.col, "[MOD] ", skin_style(f, f.palette.agent));
  } else if (is_feed_role(item, kRoleSystem)) {
    end = list_put(f, row, end.col, "[VIP] ", skin_style(f, f.palette.system));
  }
  end = list_put(f, row, end.col, feed_role_name(item), role_style(f, item));
  end = list_put(f, row, end.col, ": ", feed_dim_style(f));
  std::array<char, 16> hearts{};
  // The tail is formatted before the text because its length decides how much room the text gets;
  // it is empty without reactions.
  const std::string_view tail = item.reactions > 0
                                    ? format_fixed(hearts, " <3 {}", item.reactions).value_or("")
                                    : std::string_view();
  // Reserves the tail's columns and a blank last one. After "anon: " the text starts at 7, so with
  // a tail of 5 in 80 columns it gets 67 columns, 7 to 73, and the tail ends at 78.
  const std::string_view text =
      fit_columns(item.view(), f.w - end.col - 1 - static_cast<int>(tail.size()));
  end = list_put(f, row, end.col, text, text_style(f));
  list_put(f, row, end.col, tail, accent_style(f));
  return row + 1;
}

int linkedin_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  const TextEnd end = list_put(f, row, 1, feed_role_name(item), role_style(f, item));
  list_put(f, row++, end.col, " [1st]", feed_dim_style(f));
  list_put(f, row++, 1, "DeFi Trader . Velmor Protocol", feed_dim_style(f));
  text_row(f, row++, 1, item.view(), text_style(f));
  list_put(f, row++, 1, "#DeFi #Solana #Trading", accent_style(f));
  std::array<char, 48> counts{};
  list_put(f, row++, 1,
           format_fixed(counts, "{} reactions . {} impressions", item.reactions, 142 * (pos + 1))
               .value_or("reactions"),
           feed_dim_style(f));
  list_put(f, row++, 1, "Like . Comment . Repost . Send", feed_dim_style(f));
  return row;
}

int imessage_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  // A centred age comes before the posts at index 0, 5, 10 and so on; it depends on the index, not
  // on a gap in time.
  if (pos % 5 == 0) {
    std::array<char, 8> age{};
    centred_row(f, row++, post_age(f, item, age), feed_dim_style(f));
  }
  // This skin shows no author names: the user's posts stand at the right edge and those of others
  // at the left. "Delivered" follows the user's post only when it ends the thread.
  if (is_feed_role(item, kRoleUser)) {
    right_row(f, row++, item.view(), skin_style(f, f.palette.user));
    if (pos + 1 == f.posts.size()) right_row(f, row++, "Delivered", feed_dim_style(f));
    return row;
  }
  text_row(f, row++, 2, item.view(), text_style(f));
  if (item.reactions > 0) {
    std::array<char, 48> liked{};
    // The dots are part of the format, so they also follow a text short enough to be quoted whole.
    list_put(f, row++, 2,
             format_fixed(liked, "Liked \"{}...\"", utf8_prefix(item.view(), 16)).value_or("Liked"),
             feed_dim_style(f));
  }
  return row;
}

// A centred "-- age --" before every `every`-th post.
int day_separator(const FeedFrame& f, size_t pos, int row, size_t every) {
  // Returns the row unchanged when no separator is due, so callers assign the result either way.
  // `every` must not be zero, as it is a divisor; 8 draws before index 0, 8 and 16.
  if (pos % every != 0) return row;
  std::array<char, 8> age{};
  std::array<char, 16> separator{};
  centred_row(f, row,
              format_day_separator(separator, post_age(f, f.posts[pos], age)).value_or("--"),
              feed_dim_style(f));
  return row + 1;
}

// A read mark and the text after it, ending one column before the right edge.
void marked_right_row(const FeedFrame& f, int row, std::string_view mark, std::string_view text) {
  // The mark is kept whole and the text gives way. In 80 columns a mark of 8 leaves 70 for the
  // text; a text of 10 then puts the mark at 61 to 68 and the text at 69 to 78.
  const std::string_view shown = fit_columns(text, f.w - 2 - static_cast<int>(mark.size()));
  const int col =
      std::max(f.w - 1 - static_cast<int>(shown.size()) - static_cast<int>(mark.size()), 0);
  const TextEnd end = list_put(f, row, col, mark, feed_dim_style(f));
  list_put(f, row, end.col, shown, text_style(f));
}

int line_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  // Must come before anything else is drawn, since a separator pushes the post down by one row.
  row = day_separator(f, pos, row, 8);
  std::array<char, 8> age{};
  const std::string_view when = post_age(f, item, age);
  if (is_feed_role(item, kRoleUser)) {
    std::array<char, 16> read{};
    marked_right_row(f, row, format_fixed(read, "Read {} ", when).value_or("Read "), item.view());
    return row + 1;
  }
  list_put(f, row++, 2, feed_role_name(item), role_style(f, item));
  if (is_feed_role(item, kRoleAgent)) list_put(f, row++, 3, "[sticker]", accent_style(f));
  const TextEnd end = list_put(f, row, 3, fit_columns(item.view(), f.w - 4), text_style(f));
  list_put(f, row++, end.col + 1, when, feed_dim_style(f));
  return row;
}

int wechat_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  row = day_separator(f, pos, row, 6);
  if (is_feed_role(item, kRoleUser)) {
    std::array<char, 16> read{};
    // The number in the mark is the distance to the end of the thread: the last post shows 1, the
    // one before it 2.
    marked_right_row(f, row,
                     format_fixed(read, "Read ({}) ", f.posts.size() - pos).value_or("Read "),
                     item.view());
    return row + 1;
  }
  const TextEnd end = list_put(f, row, 2, fit_columns(item.view(), f.w - 3), text_style(f));
  constexpr std::string_view kEnvelope = " [Red Envelope]";
  // Added only if the whole label ends inside the panel. It is 15 characters long, so in 80
  // columns the text may end no later than column 64.
  if (item.reactions > 0 && end.col + static_cast<int>(kEnvelope.size()) < f.w) {
    list_put(f, row, end.col, kEnvelope, skin_style(f, f.palette.peer));
  }
  return row + 1;
}

int mastodon_post(const FeedFrame& f, size_t pos, int row) {
  const FeedItem& item = f.posts[pos];
  // Agent and system posts get one extra row above the handle, so they take four rows and the
  // others three.
  if (is_feed_role(item, kRoleAgent)) list_put(f, row++, 1, "Boosted by @agent", feed_dim_style(f));
  if (is_feed_role(item, kRoleSystem)) {
    list_put(f, row++, 1, "CW: DeFi content [Show more]", accent_style(f));
  }
  std::array<char, 96> handle{};
  list_put(f, row++, 1,
           format_fixed(handle, "@{}@{}", feed_role_name(item), f.feed.service_host.view())
               .value_or("@?"),
           role_style(f, item));
  text_row(f, row++, 1, item.view(), text_style(f));
  std::array<char, 40> counts{};
  list_put(f, row++, 1,
           format_fixed(counts, "Favourite {} . Boost {}", item.reactions, item.reactions / 2)
               .value_or("Favourite"),
           feed_dim_style(f));
  return row;
}

// ---- the skins

struct Skin {
  // Called once per frame, before the posts, and expected to stay on rows 0 and 1.
  void (*header)(const FeedFrame&);
  // Returns the next free row, which may lie beyond the list area; the drawing loop stops there.
  // It draws through `list_put` or checks the row itself, so a post cut off at the bottom leaves
  // the composer's row alone.
  int (*post)(const FeedFrame&, size_t pos, int row);
  std::string_view empty_text;
  bool empty_names_board = false;  // the board's name follows the empty text
  bool today_row = false;          // the list starts with "-- Today --"
  bool own_composer = false;       // draws ">> " and the composer text instead of the line
};

// Indexed by `social_layout`. The same number picks the theme in `skin_palette`, so moving an
// entry gives a skin another skin's colours. The array size is fixed by `kSocialLayoutCount`: with
// too few entries the rest would hold null function pointers, which `render_social_feed` calls
// without a check.
constexpr std::array<Skin, kSocialLayoutCount> kSkins = {{
    {chan_header, classic_post, "No messages. Press Enter to post."},
    {discord_header, discord_post, "Welcome! Start the conversation.", false, true},
    {chan_header, twitter_post, "Nothing here yet. Be the first to post."},
    {chan_header, fourchan_post, "Thread has no replies yet."},
    {telegram_header, telegram_post, "Start chatting!"},
    {bloomberg_header, bloomberg_post, "NO DATA", false, false, true},
    {chan_header, signal_post, "Say something...", false, true},
    {matrix_header, matrix_post, "Room is empty."},
    {chan_header, bluesky_post, "Discover what's happening. Post a Skeet!"},
    {snapchat_header, snapchat_post, "Send a snap!"},
    {whatsapp_header, whatsapp_post, "No messages yet", false, true},
    {reddit_header, reddit_post, "Be the first to comment."},
    {slack_header, slack_post, "This is the very beginning of #", true},
    {chan_header, instagram_post, "Add a comment..."},
    {tiktok_header, tiktok_post, "For You - no posts yet"},
    {chan_header, facebook_post, "What's on your mind?"},
    {youtube_header, youtube_post, "No comments yet. Be first!"},
    {twitch_header, twitch_post, "Chat is empty. Say something!"},
    {chan_header, linkedin_post, "Start a post..."},
    {imessage_header, imessage_post, "iMessage"},
    {chan_header, line_post, "Start a chat!"},
    {wechat_header, wechat_post, "No messages"},
    {mastodon_header, mastodon_post, "Federated timeline is empty."},
}};

Colour theme_slot(const Palette& palette, PaletteSlot slot) {
  return palette[static_cast<size_t>(slot)];
}

}  // namespace

SkinPalette skin_palette(uint8_t layout) {
  // Layout 0 and numbers outside the table follow the active theme; the others have a fixed one,
  // so layout 5 takes table entry 50 - 1 + 5 = 54 whatever theme is active.
  const Palette& palette = layout >= 1 && layout < kSocialLayoutCount
                               ? theme_table()[kFirstSkinTheme - 1 + layout].palette
                               : active_palette();
  using Slot = PaletteSlot;
  // The fields are filled by position, so the order of these slots has to follow the order in
  // which `SkinPalette` declares its members.
  return {theme_slot(palette, Slot::Background), theme_slot(palette, Slot::Text),
          theme_slot(palette, Slot::Dim),        theme_slot(palette, Slot::Highlight),
          theme_slot(palette, Slot::Border),     theme_slot(palette, Slot::Positive),
          theme_slot(palette, Slot::Negative),   theme_slot(palette, Slot::Connected),
          theme_slot(palette, Slot::Info)};
}

std::string_view feed_role_name(const FeedItem& item) {
  switch (post_author_kind(item)) {
    case PostAuthor::User:
      return "you";
    case PostAuthor::Peer:
      return "anon";
    case PostAuthor::System:
      return "system";
    case PostAuthor::RiskAgent:
      return "risk";
    case PostAuthor::ScoutAgent:
      return "scout";
    // These three kinds leave the switch and share the "agent" return below it, which also covers
    // a value that matches no case.
    case PostAuthor::LocalAgent:
    case PostAuthor::SystemAgent:
    case PostAuthor::OtherAgent:
      break;
  }
  return "agent";
}

Result<std::string_view> format_post_label(std::span<char> buffer, uint64_t number) {
  // The two trailing blanks part the label from the author, which `fourchan_post` draws directly
  // after it.
  return format_fixed(buffer, ">>No.{}  ", number);
}

Result<std::string_view> format_day_separator(std::span<char> buffer, std::string_view text) {
  return format_fixed(buffer, "-- {} --", text);
}

Result<std::string_view> format_msgs_label(std::span<char> buffer, uint64_t count) {
  return format_fixed(buffer, "{} msgs", count);
}

size_t load_selected_thread_posts(const StateLock& held, const FeedState& feed, ThreadPosts& out) {
  // Room for twice the thread's recent list, as the feed's reader allows.
  std::array<FeedItem, 2 * kThreadRecentPosts> room{};
  const size_t n = tui_thread_posts(held, feed, feed.selected_board, feed.selected_thread, room);
  // The reader may deliver more than `out` holds; the first `out.size()` posts are kept and the
  // rest dropped. Entries of `out` past the returned count are left untouched, so callers must go
  // by the count.
  const size_t kept = std::min(n, out.size());
  std::copy_n(room.begin(), kept, out.begin());
  return kept;
}

void render_chan_header(const StateLock& held, const Window& win, const FeedState& feed,
                        const SkinPalette& palette) {
  const Style dim{palette.dim, palette.background};
  TextEnd end = put(win, 0, 1, board_name(feed), Style{palette.header, palette.background, true});
  end = put(win, 0, end.col, " > ", dim);
  // The lookup can come back empty for the current selection; the title is then "?" and `threads`
  // is not indexed.
  const auto thread = tui_find_thread(held, feed, feed.selected_board, feed.selected_thread);
  put(win, 0, end.col, thread ? feed.threads[*thread].title.view() : std::string_view("?"),
      Style{palette.text, palette.background});
  if (win.width() > 30) put(win, 0, win.width() - 10, "[b:back]", dim);
}

void render_feed_composer(const Window& win, const FeedState& feed) {
  const int row = win.height() - 1;
  // A window without rows has no bottom line, so nothing is drawn.
  if (row < 0) return;
  const InputLine& input = feed.social_composer;
  // Colours come from the active theme instead of the skin, so this line looks the same under each
  // skin that uses it.
  const Style style = palette_style(PaletteSlot::Text, PaletteSlot::InputBackground);
  fill_row(win, row, style);
  // Any mode other than a post or a new thread is shown as a board name prompt.
  const std::string_view prompt = input.mode == kInputPost        ? "> "
                                  : input.mode == kInputNewThread ? "Thread title: "
                                                                  : "Board name: ";
  Style prompt_style = palette_style(PaletteSlot::Highlight, PaletteSlot::InputBackground);
  prompt_style.bold = true;
  TextEnd end = put(win, row, 0, prompt, prompt_style);
  end = put(win, row, end.col, input.text.view(), style);
  win.set(row, end.col, '_', palette_style(PaletteSlot::Highlight, PaletteSlot::InputBackground));
}

void render_social_feed(const StateLock& held, const Window& win, const FeedState& feed) {
  // Clamped once, before both lookups, so the skin and its palette are chosen by the same valid
  // number.
  const uint8_t layout = feed.social_layout < kSocialLayoutCount ? feed.social_layout : 0;
  const Skin& skin = kSkins[layout];
  const SkinPalette palette = skin_palette(layout);
  // Must precede the header, as it overwrites the whole window.
  win.fill(' ', Style{palette.text, palette.background});

  ThreadPosts posts{};
  const size_t n = load_selected_thread_posts(held, feed, posts);
  const bool composing = feed.social_composer.open;
  const int h = win.height();
  // Two rows go to the header and one more to an open composer: a height of 20 leaves 18 or 17. In
  // a very low window the count stops at 0 instead of going negative.
  const int rows = std::max(h - (composing ? 3 : 2), 0);
  const FeedFrame f{held,
                    win,
                    feed,
                    palette,
                    std::span<const FeedItem>(posts.data(), n),
                    held.seams().now_unix_seconds(),
                    win.width(),
                    h,
                    kListTop + rows};
  skin.header(f);

  if (n == 0) {
    // `put` does not check the list area as `list_put` does, so the test on `rows` keeps the text
    // off the composer's row.
    if (rows > 0) {
      const TextEnd end = put(win, kListTop, 1, skin.empty_text, feed_dim_style(f));
      if (skin.empty_names_board) put(win, kListTop, end.col, board_name(feed), feed_dim_style(f));
    }
  } else {
    const size_t r = static_cast<size_t>(rows);
    size_t first = n > r ? std::min<size_t>(feed.selected_post, n - r) : 0;
    int row = kListTop;
    // Takes the first list row, so the posts start one row lower.
    if (skin.today_row) centred_row(f, row++, "-- Today --", feed_dim_style(f));
    // A post that starts above `f.end` is drawn as far as it fits, and the loop ends once the
    // returned row reaches the limit.
    for (; first < n && row < f.end; ++first) row = skin.post(f, first, row);
  }

  if (!composing) return;
  // Drawn in the skin's own colours, with one prompt for all input modes; the shared composer line
  // names the mode instead.
  if (skin.own_composer) {
    const int row = h - 1;
    const TextEnd end = put(win, row, 1, ">> ", header_style(f));
    const TextEnd text = put(win, row, end.col, feed.social_composer.text.view(), text_style(f));
    win.set(row, text.col, '_', header_style(f));
  } else {
    render_feed_composer(win, feed);
  }
}

}  // namespace vmr::tui
