#include "tui/keys/ai_chan_input.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/tui_key_press.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/keys/keys.hpp"
#include "tui/state/app_state.hpp"
#include "tui/state/state_clock_for_tests.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {
namespace {

using vmr::testing::tui_key_press;

constexpr int64_t kInputKeysNow = 1'700'000'000;

// Keys through the application's dispatch, with one panel shown and focused.
class AiChanInputTest : public ::testing::Test {
 protected:
  AiChanInputTest() {
    ui_ = std::make_unique<UiState>();
    ui_->app = app_.get();
    show(PanelKind::AI);
  }

  void show(PanelKind kind) {
    ui_->panel_visible.fill(false);
    ui_->panel_visible[static_cast<size_t>(kind)] = true;
    ui_->focus = 0;
  }
  void press(uint32_t codepoint, uint8_t mods = 0) {
    handle_key(*ui_, tui_key_press(codepoint, mods));
  }
  void press_times(uint32_t codepoint, int times) {
    for (int i = 0; i < times; ++i) press(codepoint);
  }
  void type(std::string_view text) {
    for (char c : text) press(static_cast<uint8_t>(c));
  }
  FeedState& feed() { return app_->feed; }
  // Creates a thread on `board` as the relay would have.
  void add_thread(uint8_t board, std::string_view title) {
    StateLock held(*app_);
    ASSERT_TRUE(tui_chan_create_thread(held, feed(), board, title));
  }
  // A post in the ring, as received from the relay.
  void add_post(uint8_t board, uint8_t ordinal, std::string_view text, uint8_t author_byte) {
    FeedItem item;
    item.role = kRolePeer;
    item.source = kSourceRelay;
    item.board = board;
    item.thread = ordinal;
    item.author.fill(author_byte);
    item.set_text(text);
    StateLock held(*app_);
    tui_feed_push(held, feed(), item);
  }
  std::vector<std::string> outbox_texts() {
    std::vector<std::string> texts;
    const RelayOutbox& box = feed().outbox;
    for (size_t i = 0; i < box.count; ++i) {
      texts.emplace_back(box.items[(box.head + i) % kOutboxSlots].view());
    }
    return texts;
  }
  std::string newest_feed_text() {
    const auto& ring = feed().feed;
    return ring.count == 0 ? std::string() : std::string(ring.oldest(ring.count - 1).view());
  }
  std::vector<ChatMessage> chat() {
    std::array<ChatMessage, kChatMessages> out;
    StateLock held(*app_);
    const size_t n = tui_copy_chat_history(held, *app_, out);
    return {out.begin(), out.begin() + n};
  }

  std::unique_ptr<AppState> app_ = tui_new_state(Network::Localhost);
  StateClock clock_{*app_, kInputKeysNow};
  std::unique_ptr<UiState> ui_;
};

TEST_F(AiChanInputTest, TraderLineBecomesAQuestionForTheAdvisor) {
  feed().chat_scroll = 7;
  press(kKeyEnter);
  ASSERT_TRUE(feed().social_composer.open);
  type("q5x");  // keys of other panels and of the dispatcher go into the line
  press(kKeyBackspace);
  type("?");
  EXPECT_EQ(feed().social_composer.text.view(), "q5?");
  EXPECT_TRUE(ui_->panel_visible[static_cast<size_t>(PanelKind::AI)]);
  press(kKeyEnter);

  EXPECT_FALSE(feed().social_composer.open);
  EXPECT_TRUE(feed().social_composer.text.empty());
  EXPECT_EQ(feed().pending_input.view(), "q5?");
  EXPECT_TRUE(feed().pending_input_new);
  EXPECT_EQ(feed().chat_scroll, 0);
  EXPECT_EQ(feed().post_counter, 1u);
  const auto log = chat();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].view(), "q5?");
  EXPECT_EQ(log[0].role, kChatRoleUser);
  EXPECT_EQ(log[0].tag, 0);
  EXPECT_TRUE(outbox_texts().empty());

  // At most 256 characters; Esc closes without sending; an empty line sends nothing.
  press(kKeyEnter);
  type(std::string(300, 'a'));
  EXPECT_EQ(feed().social_composer.text.length, 256);
  press(kKeyEscape);
  EXPECT_FALSE(feed().social_composer.open);
  EXPECT_EQ(chat().size(), 1u);
  feed().social_composer.text.clear();
  press(kKeyEnter);
  press(kKeyEnter);
  EXPECT_EQ(chat().size(), 1u);
  EXPECT_EQ(feed().post_counter, 1u);
}

TEST_F(AiChanInputTest, TraderScrollAndTheRateLimit) {
  struct Row {
    uint16_t from;
    uint32_t key;
    int times;
    uint16_t to;
  };
  const Row rows[] = {
      {0, 'j', 250, 200},        {200, kKeyUp, 1, 199},         {0, 'k', 1, 0},
      {199, kKeyPageUp, 1, 209}, {65530, kKeyPageUp, 1, 65535}, {300, kKeyDown, 1, 300},
      {300, kKeyPageDown, 1, 0},
  };
  for (const Row& row : rows) {
    feed().chat_scroll = row.from;
    press_times(row.key, row.times);
    EXPECT_EQ(feed().chat_scroll, row.to) << row.from << " key " << row.key;
  }

  // 100 posts within the hour: Enter does not open the line.
  feed().rate_window_start = kInputKeysNow - 100;
  feed().posts_in_window = 100;
  press(kKeyEnter);
  EXPECT_FALSE(feed().social_composer.open);
  feed().posts_in_window = 99;
  press(kKeyEnter);
  EXPECT_TRUE(feed().social_composer.open);

  // Risk and Scout take nothing.
  press(kKeyEscape);
  ui_->ai_mode = 1;
  press(kKeyEnter);
  press('j');
  EXPECT_FALSE(feed().social_composer.open);
  EXPECT_EQ(feed().chat_scroll, 0);
}

TEST_F(AiChanInputTest, DebatesBoardsThreadsAndPosts) {
  ui_->ai_mode = 3;
  press_times('j', 20);
  EXPECT_EQ(feed().selected_board, 6);  // the last of the seven boards
  press('k');
  press('L');
  EXPECT_EQ(feed().social_layout, 4);

  // A new board: selected, its thread list shown, the name posted as its first post.
  press('n');
  EXPECT_EQ(feed().social_composer.mode, kInputNewBoard);
  type("/gm/");
  press(kKeyEnter);
  ASSERT_EQ(feed().board_count, 8);
  EXPECT_EQ(feed().boards[7].name.view(), "/gm/");
  EXPECT_EQ(feed().selected_board, 7);
  EXPECT_EQ(feed().view_level, kViewThreads);
  EXPECT_EQ(outbox_texts(), std::vector<std::string>{"/gm/"});
  EXPECT_EQ(newest_feed_text(), "/gm/");
  EXPECT_EQ(feed().post_counter, 0u);  // creating is not counted

  // Enter on a board without threads stays; a new thread is selected with its posts shown.
  press(kKeyEnter);
  EXPECT_EQ(feed().view_level, kViewThreads);
  press('n');
  type("first thread");
  press(kKeyEnter);
  EXPECT_EQ(feed().boards[7].thread_count, 1);
  EXPECT_EQ(feed().view_level, kViewPosts);
  EXPECT_EQ(feed().selected_thread, 0);
  EXPECT_EQ(newest_feed_text(), "first thread");
  EXPECT_EQ(feed().threads[0].post_count, 1);

  // Posts: the cursor stays within the thread's posts; b goes back.
  add_post(7, 0, "reply", 1);
  press_times('j', 5);
  EXPECT_EQ(feed().selected_post, 1);
  press('b');
  EXPECT_EQ(feed().view_level, kViewThreads);
  press(kKeyEnter);
  EXPECT_EQ(feed().view_level, kViewPosts);
  EXPECT_EQ(feed().selected_post, 0);
}

TEST_F(AiChanInputTest, DebatesLinesAndBackquotes) {
  ui_->ai_mode = 3;
  add_thread(0, "t");
  feed().view_level = kViewPosts;
  struct Row {
    std::string_view typed;
    std::string_view posted;
    std::string_view pending;  // empty: none handed over
  };
  const Row rows[] = {
      {"plain words", "plain words", ""},
      {"`what is tvl`", "what is tvl", "what is tvl"},
      {"`", "`", ""},  // one backquote is posted unchanged
      {"``", "", ""},
  };
  uint32_t count = 0;
  for (const Row& row : rows) {
    feed().pending_input.clear();
    feed().pending_input_new = false;
    press(kKeyEnter);
    type(row.typed);
    press(kKeyEnter);
    EXPECT_EQ(newest_feed_text(), row.posted) << row.typed;
    EXPECT_EQ(outbox_texts().back(), row.posted) << row.typed;
    EXPECT_EQ(feed().outbox.items[(feed().outbox.head + feed().outbox.count - 1) % 8].role,
              kRoleUser);
    EXPECT_EQ(feed().pending_input.view(), row.pending) << row.typed;
    EXPECT_EQ(feed().pending_input_new, !row.pending.empty()) << row.typed;
    EXPECT_EQ(feed().post_counter, ++count);
  }
  EXPECT_TRUE(chat().empty());  // Debates lines are not chat messages
}

TEST_F(AiChanInputTest, FourteenthBoardAndSixthThreadAreRefused) {
  ui_->ai_mode = 3;
  {
    StateLock held(*app_);
    while (feed().board_count < kMaxBoards) tui_add_board(held, feed(), "/b/");
  }
  for (int i = 0; i < 5; ++i) add_thread(0, "t");
  press('n');
  type("/fourteenth/");
  press(kKeyEnter);
  EXPECT_EQ(feed().board_count, kMaxBoards);
  EXPECT_EQ(feed().view_level, kViewBoards);
  feed().view_level = kViewThreads;
  press('n');
  type("sixth");
  press(kKeyEnter);
  EXPECT_EQ(feed().boards[0].thread_count, 5);
  EXPECT_TRUE(outbox_texts().empty());  // the typed lines were dropped

  // The Chan composer refuses them the same way.
  show(PanelKind::Chan);
  feed().view_level = kViewBoards;
  press('n');
  type("/x/");
  press(kKeyEnter);
  EXPECT_EQ(feed().board_count, kMaxBoards);
  feed().view_level = kViewThreads;
  press('n');
  type("sixth");
  press(kKeyEnter);
  EXPECT_EQ(feed().boards[0].thread_count, 5);
  EXPECT_TRUE(outbox_texts().empty());
}

TEST_F(AiChanInputTest, ChanComposerCreatesBoardThenThread) {
  show(PanelKind::Chan);
  press('n');
  ASSERT_TRUE(feed().chan_input.open);
  EXPECT_EQ(feed().chan_input.mode, kInputNewBoard);
  type("/a-board-name-longer-than-32-bytes/");
  press(kKeyEnter);
  ASSERT_EQ(feed().board_count, 8);
  EXPECT_EQ(feed().boards[7].name.view(), "/a-board-name-longer-than-32-byt");
  EXPECT_EQ(feed().selected_board, 7);
  EXPECT_EQ(feed().view_level, kViewThreads);

  press('n');
  type("topic");
  press(kKeyEnter);
  EXPECT_EQ(feed().boards[7].thread_count, 1);
  EXPECT_EQ(feed().threads[0].title.view(), "topic");
  EXPECT_EQ(feed().threads[0].post_count, 1);
  EXPECT_EQ(feed().view_level, kViewPosts);
  EXPECT_EQ(outbox_texts(),
            (std::vector<std::string>{"/a-board-name-longer-than-32-bytes/", "topic"}));
  EXPECT_EQ(feed().post_counter, 0u);  // only the AI line counts its submissions

  // Esc closes the composer and keeps the dispatcher's Esc (the menu) away.
  press('n');
  type("x");
  press(kKeyEscape);
  EXPECT_FALSE(feed().chan_input.open);
  EXPECT_FALSE(ui_->overlays.menu_open);
  EXPECT_EQ(outbox_texts().size(), 2u);
}

TEST_F(AiChanInputTest, ChanNavigationFoldsAndCursorEnd) {
  show(PanelKind::Chan);
  add_thread(2, "alpha");
  add_thread(2, "beta");
  add_post(2, 1, "one", 1);
  add_post(2, 1, "two", 2);
  press_times(kKeyDown, 2);
  EXPECT_EQ(feed().selected_board, 2);
  press(kKeyRight);
  EXPECT_EQ(feed().view_level, kViewThreads);
  press_times('j', 3);
  EXPECT_EQ(feed().selected_thread, 1);
  feed().expanded = {1, 1};
  press('d');
  EXPECT_EQ(feed().view_level, kViewPosts);
  EXPECT_EQ(feed().expanded, (std::array<uint64_t, 2>{0, 0}));

  // d flips the fold bit at the cursor; a sets it, then goes back once it is set.
  press('d');
  EXPECT_EQ(feed().expanded[0], 1u);
  press('d');
  press('a');
  EXPECT_EQ(feed().expanded[0], 1u);
  EXPECT_EQ(feed().view_level, kViewPosts);
  press(kKeyLeft);
  EXPECT_EQ(feed().view_level, kViewThreads);

  // The cursor stops at 65,535 whatever the number of posts; above 127 it uses bit 127.
  press(kKeyEnter);
  feed().selected_post = 65530;
  press_times('j', 10);
  EXPECT_EQ(feed().selected_post, 65535);
  press(kKeyEnter);
  EXPECT_EQ(feed().expanded[1], uint64_t{1} << 63);
  press('g');
  EXPECT_EQ(feed().selected_post, 0);
  press('G');
  EXPECT_EQ(feed().selected_post, 65535);
  press('k');
  EXPECT_EQ(feed().selected_post, 65534);
  press('b');
  EXPECT_EQ(feed().view_level, kViewThreads);
  press('b');
  EXPECT_EQ(feed().view_level, kViewBoards);
}

TEST_F(AiChanInputTest, ChanReplySearchAndHistory) {
  show(PanelKind::Chan);
  add_thread(1, "t");
  add_post(1, 0, "zero", 0xAB);
  feed().feed.slots[(feed().feed.head + kFeedRingSlots - 1) % kFeedRingSlots].time =
      kInputKeysNow - 50;
  add_post(1, 0, "one", 0xCD);
  feed().selected_board = 1;
  feed().view_level = kViewPosts;

  // r quotes the poster of the post at the cursor: 11 characters typed already.
  feed().selected_post = 9;  // past the end: the last post
  press('r');
  ASSERT_TRUE(feed().chan_input.open);
  std::array<uint8_t, 8> author;
  author.fill(0xCD);
  const auto id = tui_short_id(author, 1);
  EXPECT_EQ(feed().chan_input.text.view(), ">>" + std::string(id.data(), 8) + " ");
  EXPECT_EQ(feed().chan_input.text.length, 11);
  type("agreed");
  press(kKeyEnter);
  EXPECT_FALSE(feed().chan_input.open);
  EXPECT_EQ(outbox_texts(), std::vector<std::string>{">>" + std::string(id.data(), 8) + " agreed"});
  EXPECT_EQ(feed().threads[0].post_count, 3);
  EXPECT_EQ(feed().view_level, kViewPosts);

  // l asks for history before the oldest post shown.
  press('l');
  EXPECT_TRUE(feed().history_request);
  EXPECT_EQ(feed().history_board, 1);
  EXPECT_EQ(feed().history_thread, 0);
  EXPECT_EQ(feed().history_until, kInputKeysNow - 50);

  // The search takes digits and Esc itself (63 characters at most).
  press('/');
  ASSERT_TRUE(feed().chan_search_active);
  type("12");
  EXPECT_TRUE(ui_->panel_visible[static_cast<size_t>(PanelKind::Chan)]);
  EXPECT_FALSE(ui_->panel_visible[static_cast<size_t>(PanelKind::Stats)]);
  type(std::string(80, 'x'));
  EXPECT_EQ(feed().chan_search.length, 63);
  press(kKeyBackspace);
  EXPECT_EQ(feed().chan_search.length, 62);
  press(kKeyEscape);
  EXPECT_FALSE(feed().chan_search_active);
  EXPECT_TRUE(feed().chan_search.empty());
  EXPECT_FALSE(ui_->overlays.menu_open);
}

TEST_F(AiChanInputTest, ModelPostWaitsForYesOrNo) {
  InputClock input(*app_);
  // Each key as a person types it: alone, a second after the one before, quiet after it.
  const auto typed = [&](uint32_t key) {
    handle_key(*ui_, input.typed(tui_key_press(key)));
    if (const auto quiet = input.quiet()) handle_input_quiet(*ui_, *quiet);
  };
  const auto ask = [&](std::string_view text) {
    StateLock held(*app_);
    app_->pending_post = PendingPost{};
    app_->pending_post.present = true;
    app_->pending_post.board = 1;
    app_->pending_post.board_name.assign("quant");
    app_->pending_post.text.assign(text);
    app_->pending_post.asked = true;
    confirm_asked(app_->pending_post.ask, input.now_ms());
  };
  struct Row {
    uint32_t key;
    bool queued;
    std::string_view note;
  };
  const Row rows[] = {{'n', false, "Post dropped."},
                      {kKeyEscape, false, "Post dropped."},
                      {'y', true, "Posted to /quant/."}};
  for (const Row& row : rows) {
    ask("gm from the model");
    typed('x');  // other keys wait
    typed('2');
    EXPECT_TRUE(app_->pending_post.present);
    EXPECT_FALSE(ui_->panel_visible[static_cast<size_t>(PanelKind::Pools)]);
    typed(row.key);
    EXPECT_FALSE(app_->pending_post.present) << row.key;
    EXPECT_FALSE(ui_->overlays.menu_open);
    EXPECT_EQ(chat().back().view(), row.note);
    EXPECT_EQ(outbox_texts().size(), row.queued ? 1u : 0u) << row.key;
  }
  const FeedItem& posted = feed().outbox.items[feed().outbox.head];
  EXPECT_EQ(posted.view(), "gm from the model");
  EXPECT_EQ(posted.board, 1);
  EXPECT_EQ(posted.role, kRoleAgent);
  EXPECT_EQ(newest_feed_text(), "gm from the model");

  // A yes past the hourly limit says the post was not sent.
  feed().posts_in_window = 100;
  ask("one too many");
  typed('y');
  EXPECT_EQ(chat().back().view(), "Not sent to /quant/: posting limit reached.");
  EXPECT_EQ(outbox_texts().size(), 1u);
  feed().posts_in_window = 1;

  // An open input line keeps its keys while a post waits.
  press(kKeyEnter);
  ask("later");
  type("y");
  EXPECT_EQ(feed().social_composer.text.view(), "y");
  EXPECT_TRUE(app_->pending_post.present);
}

// The y that publishes the model's post counts only as every question's answer does: once the
// question is in the chat, typed on its own after a pause, with the input quiet after it. A y
// before the question, one typed too soon after it, a y held down as the question comes (its
// repeats 33 ms apart) or one that other input follows publishes nothing; the chat asks for the y
// again once, and a y typed alone then publishes.
TEST_F(AiChanInputTest, TheModelsPostTakesAYTypedOnItsOwn) {
  InputClock input(*app_);
  const auto key = [&](uint32_t codepoint, uint32_t pause_ms) {
    handle_key(*ui_, input.typed(tui_key_press(codepoint), pause_ms));
  };
  const auto quiet = [&](int64_t ms) {
    if (const auto q = input.quiet(ms)) handle_input_quiet(*ui_, *q);
  };
  const auto ask = [&](bool asked) {
    StateLock held(*app_);
    app_->pending_post = PendingPost{};
    app_->pending_post.present = true;
    app_->pending_post.board = 1;
    app_->pending_post.board_name.assign("quant");
    app_->pending_post.text.assign("gm");
    app_->pending_post.asked = asked;
    if (asked) confirm_asked(app_->pending_post.ask, input.now_ms());
  };
  struct Row {
    const char* name;
    bool asked;
    std::function<void()> keys;
    bool says_again;
  };
  const std::vector<Row> rows = {
      {"a y before the question is in the chat", false,
       [&] {
         key('y', 1000);
         quiet(1000);
       },
       false},
      {"a y typed 50 ms after the question", true,
       [&] {
         key('y', 50);
         quiet(1000);
       },
       true},
      // Held since before the question was put: its repeats run on past it.
      {"a held y", true,
       [&] {
         for (int i = 0; i < 10; ++i) key('y', 33);
         quiet(1000);
       },
       true},
      {"a y that another key follows at once", true,
       [&] {
         key('y', 1000);
         key('x', 40);
         quiet(1000);
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ask(row.asked);
    const size_t said = chat().size();
    row.keys();
    EXPECT_TRUE(app_->pending_post.present);
    EXPECT_TRUE(outbox_texts().empty());
    const auto log = chat();
    if (row.says_again) {
      ASSERT_EQ(log.size(), said + 1);
      EXPECT_EQ(log.back().view(),
                "Press y again to post to /quant/ (on its own, after a pause); n: drop");
    } else {
      EXPECT_EQ(log.size(), said);
    }
    if (!row.asked) {
      StateLock held(*app_);
      app_->pending_post.asked = true;
      confirm_asked(app_->pending_post.ask, input.now_ms());
    }
    key('y', 1000);
    quiet(1000);
    EXPECT_FALSE(app_->pending_post.present);
    EXPECT_EQ(outbox_texts().size(), 1u);
    EXPECT_EQ(chat().back().view(), "Posted to /quant/.");
    feed().outbox.count = 0;
  }
}

}  // namespace
}  // namespace vmr::tui
