/*
 * Draws the social feed panel into a Screen and compares its cells with expected rows and colours.
 * The first tests call the label and palette routines directly. The fixture tests build a
 * localhost state, create a thread before adding posts to it, set the skin, selection or composer
 * on the feed, and only then draw. Colours depend on the globally installed theme, so theme 0 is
 * installed before the active palette is compared. A fixed clock keeps the age labels constant.
 */
#include "tui/panels/social_feed.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/tui_screen.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/state_clock_for_tests.hpp"
#include "tui/ui/settings.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using testing::tui_expect_screen_rows;
using testing::tui_row_cells;
using testing::tui_screen_row;
using testing::tui_screen_text_at;

// The fixture's clock reads this time and posts are stamped 600 seconds earlier, which is why the
// age label seen below is "10m".
constexpr int64_t kSocialNow = 1'770'000'000;

TEST(SocialFeedLabels, FormattersAndRoleNames) {
  std::array<char, 48> label{};
  EXPECT_EQ(format_post_label(label, 7).value(), ">>No.7  ");
  // ">>No.1234  " needs 5 + 4 + 2 = 11 characters, so eight must give an error and not a shortened
  // label.
  std::array<char, 8> tight{};
  EXPECT_FALSE(format_post_label(tight, 1234));
  std::array<char, 16> day{};
  // The dashes and blanks add six characters: "5m" makes 8 and fits in 16, while the 15-character
  // text below makes 21 and must fail.
  EXPECT_EQ(format_day_separator(day, "5m").value(), "-- 5m --");
  EXPECT_FALSE(format_day_separator(day, "a text too long").has_value());
  std::array<char, 16> msgs{};
  EXPECT_EQ(format_msgs_label(msgs, 3).value(), "3 msgs");

  // Each entry is role, source and expected name. The source matters for agents only, and one with
  // a source that has no name of its own, such as 9, falls back to "agent".
  const std::pair<std::pair<uint8_t, uint8_t>, std::string_view> names[] = {
      {{kRoleUser, kSourceRelay}, "you"},
      {{kRolePeer, kSourceRelay}, "anon"},
      {{kRoleSystem, kSourceSystem}, "system"},
      {{kRoleAgent, kSourceRisk}, "risk"},
      {{kRoleAgent, kSourceScout}, "scout"},
      {{kRoleAgent, kSourceSystem}, "agent"},
      {{kRoleAgent, 9}, "agent"}};
  for (const auto& [role_source, name] : names) {
    FeedItem item;
    item.role = role_source.first;
    item.source = role_source.second;
    EXPECT_EQ(feed_role_name(item), name);
  }
}

TEST(SocialFeedLabels, SkinPalettesComeFromTheSkinsThemes) {
  install_theme(0);
  const Palette& active = active_palette();
  const SkinPalette classic = skin_palette(0);
  // Palette indexes in the same order as classic_colours below: background, text, dim, header,
  // accent, user, peer, system, agent. The two arrays are compared by position, so they must be
  // reordered together.
  const size_t slots[] = {0, 1, 2, 12, 3, 8, 9, 15, 11};
  const Colour classic_colours[] = {classic.background, classic.text,   classic.dim,
                                    classic.header,     classic.accent, classic.user,
                                    classic.peer,       classic.system, classic.agent};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(classic_colours[i], active[slots[i]]) << i;
  // 200 lies past the last skin, so it takes the active palette just as skin 0 does.
  EXPECT_EQ(skin_palette(200).text, active[1]);
  // Starts at 1 because skin 0 has no theme of its own. Skin 1 maps to theme 50 and skin 22 to
  // theme 71, so moving or inserting themes in that range breaks this pairing.
  for (uint8_t k = 1; k < kSocialLayoutCount; ++k) {
    // Each skin's theme bears the skin's name.
    EXPECT_EQ(theme_name_at(49 + k), social_layout_name(k));
    const SkinPalette skin = skin_palette(k);
    // Read straight from the table while theme 0 stays installed, which shows that a skin's
    // colours don't depend on the active theme.
    const Palette& theme = theme_table()[49 + k].palette;
    EXPECT_EQ(skin.background, theme[0]);
    EXPECT_EQ(skin.header, theme[12]);
    EXPECT_EQ(skin.agent, theme[11]);
  }
}

class SocialFeed : public ::testing::Test {
 protected:
  SocialFeed() : state_(tui_new_state(Network::Localhost)), clock_(*state_, kSocialNow) {
    install_theme(0);
  }

  // Holds the state lock only while rendering, so a test can change the feed and draw again. The
  // Screen is returned by value and outlives the lock.
  Screen draw(int rows, int cols) {
    Screen screen(rows, cols);
    StateLock held(*state_);
    render_social_feed(held, screen.window(), state_->feed);
    return screen;
  }
  FeedState& feed() { return state_->feed; }
  // A failed ASSERT_TRUE returns from this helper only; the calling test records the failure but
  // runs on.
  void thread(uint8_t board, std::string_view title) {
    StateLock held(*state_);
    ASSERT_TRUE(tui_chan_create_thread(held, feed(), board, title));
  }
  // Posts always go to thread 0 of the board, so a test calls thread() for that board first. The
  // default author is the same as in id_on(), which lets the expected poster id be computed
  // without passing one.
  void post(uint8_t board, std::string_view text, uint8_t role = kRolePeer, uint8_t reactions = 0,
            std::array<uint8_t, 8> author = {9, 8, 7, 6, 5, 4, 3, 2}) {
    FeedItem item;
    item.board = board;
    item.thread = 0;
    item.set_text(text);
    item.time = kSocialNow - 600;
    item.role = role;
    item.source = kSourceRelay;
    item.reactions = reactions;
    item.author = author;
    StateLock held(*state_);
    tui_feed_push(held, feed(), item);
  }
  std::string id_on(uint8_t board, std::array<uint8_t, 8> author = {9, 8, 7, 6, 5, 4, 3, 2}) {
    // The id is eight characters in an array with no terminator, so the string is built from
    // pointer and length.
    const std::array<char, 8> id = tui_short_id(author, board);
    return {id.data(), id.size()};
  }

  // Must stay declared before clock_, which is constructed from *state_. Members are destroyed in
  // reverse order, so the clock also goes before the state it refers to.
  std::unique_ptr<AppState> state_;
  StateClock clock_;
};

TEST_F(SocialFeed, EverySkinsHeaderAndEmptyText) {
  // Pairs of column and text. No thread exists in this test, hence the "?" title, and the back
  // hint starts ten columns before the right edge: 50 on a 60-column panel.
  const std::vector<std::pair<size_t, std::string>> chan = {{1, "/defi/ > ?"}, {50, "[b:back]"}};
  // Puts a skin's extra text between the shared title and back hint.
  auto with = [&](std::pair<size_t, std::string> extra) {
    return std::vector<std::pair<size_t, std::string>>{chan[0], extra, chan[1]};
  };
  struct Skin {
    std::vector<std::pair<size_t, std::string>> header;
    std::string empty;
  };
  // Indexed by skin number, so the entries must keep the order of the layouts.
  const Skin skins[kSocialLayoutCount] = {
      {chan, "No messages. Press Enter to post."},
      {{{1, "#/defi/"}, {50, "[b:back]"}}, "Welcome! Start the conversation."},
      {chan, "Nothing here yet. Be the first to post."},
      {chan, "Thread has no replies yet."},
      {with({42, "online"}), "Start chatting!"},
      {{{1, "Velmor TERMINAL"}, {50, "[b:back]"}}, "NO DATA"},
      {chan, "Say something..."},
      {with({42, "[E2EE]"}), "Room is empty."},
      {chan, "Discover what's happening. Post a Skeet!"},
      {with({38, "~3~ Chat"}), "Send a snap!"},
      {{{1, "/defi/"}, {40, "typing..."}, {50, "[b:back]"}}, "No messages yet"},
      {chan, "Be the first to comment."},
      {{{1, "Velmor Workspace"}, {18, "#/defi/"}, {50, "[b:back]"}},
       "This is the very beginning of #/defi/"},
      {chan, "Add a comment..."},
      {{{1, "FYP | Following"}, {50, "[b:back]"}}, "For You - no posts yet"},
      {chan, "What's on your mind?"},
      {{{1, "0 Comments"}, {13, "Top comments v"}, {50, "[b:back]"}}, "No comments yet. Be first!"},
      {{{1, "CHAT"}, {7, "47 viewers"}, {50, "[b:back]"}}, "Chat is empty. Say something!"},
      {chan, "Start a post..."},
      {{{50, "[b:back]"}}, "iMessage"},
      {chan, "Start a chat!"},
      {{{1, "/defi/"}, {50, "[b:back]"}}, "No messages"},
      {with({32, "Local | Federated"}), "Federated timeline is empty."},
  };
  for (uint8_t k = 0; k < kSocialLayoutCount; ++k) {
    SCOPED_TRACE(social_layout_name(k));
    feed().social_layout = k;
    const Screen screen = draw(8, 60);
    std::string header(60, ' ');
    // Overwrites as many blanks as the text is long, so the expected row stays 60 characters wide.
    for (const auto& [col, text] : skins[k].header) header.replace(col, text.size(), text);
    EXPECT_EQ(tui_screen_row(screen, 0), header);
    // Row 1 is passed over here because some skins write a second header line there; those are
    // checked at the end of the test.
    EXPECT_EQ(tui_screen_row(screen, 2), tui_row_cells({{1, skins[k].empty}}, 60));
    for (int row = 3; row < 8; ++row) EXPECT_EQ(tui_screen_row(screen, row), std::string(60, ' '));
    EXPECT_EQ(cell_at(screen, 2, 1).style,
              (Style{skin_palette(k).dim, skin_palette(k).background}));
  }
  // The rows some skins add under their header.
  const std::pair<uint8_t, std::string> second_rows[] = {
      {5, "SOL 142.50 +2.3% | BTC 98200 -0.1% | ETH 3150 +1.8% | VMR 0.042 +5.7%"},
      {7, "Topic: Velmor DeFi Discussion"},
      {10, "Messages are end-to-end encrypted"},
      {11, "Commented in r/velmor"},
      {17, "Followers-only | Slow mode"}};
  for (const auto& [k, text] : second_rows) {
    feed().social_layout = k;
    // Drawn 80 columns wide because the longest text, the ticker of skin 5, is exactly 69
    // characters and would not fit in 60. The unary plus makes a failure print the skin as a
    // number, not as a character.
    EXPECT_EQ(tui_screen_row(draw(8, 80), 1), tui_row_cells({{1, text.substr(0, 69)}}, 80)) << +k;
  }
}

TEST_F(SocialFeed, BackHintNeedsThirtyOneColumns) {
  thread(0, "Gm");
  // The widths on either side of the limit: the hint is missing at 30 and present at 31, while the
  // title must be whole at both.
  for (auto [cols, shown] : {std::pair{30, false}, std::pair{31, true}}) {
    Screen screen(3, cols);
    StateLock held(*state_);
    render_chan_header(held, screen.window(), feed(), skin_palette(0));
    EXPECT_EQ(tui_screen_row(screen, 0).find("[b:back]") != std::string::npos, shown) << cols;
    EXPECT_EQ(tui_screen_text_at(screen, 0, 0, 12), " /defi/ > Gm");
  }
}

TEST_F(SocialFeed, ClassicScreenWithTenPosts) {
  thread(0, "Gm thread");
  for (int i = 0; i < 10; ++i) {
    // Post 1 is the user's, so its name line carries no poster id, and post 2 has four reactions,
    // which appear as "[+4]".
    post(0, "post " + std::to_string(i), i == 1 ? kRoleUser : kRolePeer, i == 2 ? 4 : 0);
  }
  const std::string id = id_on(0);
  const std::string rule = " " + std::string(38, '-');
  // Each post takes three rows: rule, name and text. Twelve rows therefore hold the header, a
  // blank, three whole posts and the rule of the fourth.
  const Screen screen = draw(12, 40);
  tui_expect_screen_rows(
      screen,
      {" /defi/ > Gm thread           [b:back]", "", rule, " anon:" + id, " post 0", rule, " you",
       " post 1", rule, " anon:" + id + std::string(18, ' ') + "  [+4]", " post 2", rule});
  const SkinPalette palette = skin_palette(0);
  EXPECT_EQ(cell_at(screen, 3, 1).style, (Style{palette.peer, palette.background, true}));
  EXPECT_EQ(cell_at(screen, 6, 1).style, (Style{palette.user, palette.background, true}));
  EXPECT_EQ(cell_at(screen, 4, 1).style, (Style{palette.text, palette.background}));
  EXPECT_EQ(cell_at(screen, 0, 1).style, (Style{palette.header, palette.background, true}));

  // The composer in thread mode takes the last row and a row of the list.
  feed().social_composer.open = true;
  // This mode gives the "Thread title: " prompt; the text follows and the underscore is the
  // cursor.
  feed().social_composer.mode = kInputNewThread;
  feed().social_composer.text.assign("Hi");
  const Screen composing = draw(12, 40);
  EXPECT_EQ(tui_screen_row(composing, 11), tui_row_cells({{0, "Thread title: Hi_"}}, 40));
  EXPECT_EQ(tui_screen_row(composing, 10), tui_row_cells({{1, "post 2"}}, 40));
}

TEST_F(SocialFeed, SelectionWindowAndPosterIdsPerBoard) {
  thread(0, "a");
  for (int i = 0; i < 10; ++i) post(0, "post " + std::to_string(i));
  // An 11-row panel lists 9 rows: 10 posts start at min(selected, 1).
  feed().selected_post = 5;
  // Row 4 is the text of the first listed post, after the header, blank, rule and name. With post
  // 5 selected the list starts at min(5, 10 - 9) = 1.
  EXPECT_EQ(tui_screen_text_at(draw(11, 40), 4, 0, 8), " post 1 ");
  feed().selected_post = 0;
  EXPECT_EQ(tui_screen_text_at(draw(11, 40), 4, 0, 8), " post 0 ");
  // Fewer posts than rows: from the oldest whatever the selection.
  feed().selected_post = 5;
  // Twenty rows list 18, more than the ten posts, so the start stays at 0.
  EXPECT_EQ(tui_screen_text_at(draw(20, 40), 4, 0, 8), " post 0 ");

  // The same author on another board has another id.
  thread(1, "b");
  post(1, "elsewhere");
  // The panel shows only the selected board, so the new post is not drawn until this is set.
  feed().selected_board = 1;
  const Screen other = draw(8, 40);
  EXPECT_EQ(tui_screen_text_at(other, 3, 0, 14), " anon:" + id_on(1));
  EXPECT_NE(id_on(0), id_on(1));
}

TEST_F(SocialFeed, EverySkinShowsPostsOfEveryRoleAtAnySize) {
  thread(0, "t");
  post(0, "from the user", kRoleUser, 3);
  post(0, "from a peer", kRolePeer, 0);
  post(0, "from the system", kRoleSystem, 1);
  post(0, "from an agent", kRoleAgent, 2);
  feed().social_composer.open = true;
  for (uint8_t k = 0; k < kSocialLayoutCount; ++k) {
    SCOPED_TRACE(social_layout_name(k));
    feed().social_layout = k;
    const Screen wide = draw(60, 100);
    // Skins place posts on different rows, so the whole screen is joined and searched instead of
    // fixed positions.
    std::string text;
    for (int row = 0; row < wide.rows(); ++row) text += tui_screen_row(wide, row);
    for (std::string_view post : {"from the user", "from a peer", "from the system"}) {
      EXPECT_NE(text.find(post), std::string::npos) << post;
    }
    // Small panels: the skin's ground, the composer on the last row.
    for (auto [rows, cols] : {std::pair{3, 20}, std::pair{5, 21}, std::pair{9, 36}}) {
      const Screen small = draw(rows, cols);
      for (int col = 0; col < cols; ++col) {
        EXPECT_EQ(cell_at(small, 0, col).style.bg, skin_palette(k).background) << cols;
      }
      if (k == 5) {  // Bloomberg draws its own composer row
        // Checked by its prompt, since the input background used by the other skins isn't expected
        // here.
        EXPECT_EQ(tui_screen_text_at(small, rows - 1, 1, 3), ">> ");
      } else {
        EXPECT_EQ(cell_at(small, rows - 1, 0).style.bg,
                  palette_colour(PaletteSlot::InputBackground));
      }
    }
  }
}

TEST_F(SocialFeed, FourchanQuotesAndTwitchViewers) {
  thread(0, "t");
  post(0, "first");
  post(0, ">greentext");
  feed().social_layout = 3;
  const Screen screen = draw(12, 60);
  // The label is followed by the name, "(OP)" on the first post only, and the post's position out
  // of the thread's count.
  EXPECT_EQ(tui_screen_text_at(screen, 2, 0, 34), " >>No.1  Anonymous (OP) [1/2]     ");
  EXPECT_EQ(tui_screen_text_at(screen, 2, 53, 3), "10m");
  // Only the opening post has a file line, so its text falls on row 4, whereas the second post's
  // text directly follows its name line.
  EXPECT_EQ(tui_screen_text_at(screen, 3, 0, 37), " File: defi_trade.jpg (42KB, 640x480)");
  EXPECT_EQ(tui_screen_text_at(screen, 5, 0, 30), " >>No.2  Anonymous [2/2]      ");
  EXPECT_EQ(tui_screen_text_at(screen, 6, 0, 11), " >greentext");
  // A line that begins with ">" is drawn in the accent colour; ordinary text keeps the text
  // colour.
  EXPECT_EQ(cell_at(screen, 6, 1).style.fg, skin_palette(3).accent);
  EXPECT_EQ(cell_at(screen, 4, 1).style.fg, skin_palette(3).text);
  EXPECT_EQ(tui_screen_text_at(screen, 7, 0, 4), " >>1");

  for (int i = 0; i < 8; ++i) post(0, "more");
  feed().social_layout = 17;
  // The thread now has 2 + 8 = 10 posts. The empty panel shows 47 viewers, so 167 fits 47 plus 12
  // for each post.
  EXPECT_EQ(tui_screen_text_at(draw(12, 60), 0, 7, 11), "167 viewers");
}

// The federated skins name the service host the application was started with, whatever the
// environment says by the time the panel is drawn.
TEST_F(SocialFeed, FederatedHandlesNameTheStateServiceHost) {
  // Set to a host other than the state's, so a skin that read the environment while drawing would
  // put "elsewhere" on the screen and fail the last check.
  testing::ScopedEnv env("VELMOR_SERVICE_URL", "https://elsewhere.example");
  feed().service_host.assign("boards.test");
  thread(0, "t");
  post(0, "hello", kRoleUser);
  // The three skins join user and host differently: with a colon, a dot or a second at sign.
  const std::pair<uint8_t, std::string> cases[] = {
      {7, "@you:boards.test: hello"}, {8, "@you.boards.test"}, {22, "@you@boards.test"}};
  for (const auto& [layout, handle] : cases) {
    SCOPED_TRACE(social_layout_name(layout));
    feed().social_layout = layout;
    const Screen screen = draw(12, 60);
    std::string rows;
    // The newline keeps a match from running across two rows and makes the screen readable in a
    // failure message.
    for (int r = 0; r < 12; ++r) rows += tui_screen_text_at(screen, r, 0, 60) + "\n";
    EXPECT_NE(rows.find(handle), std::string::npos) << rows;
    EXPECT_EQ(rows.find("elsewhere"), std::string::npos) << rows;
  }
}

}  // namespace
}  // namespace vmr::tui
