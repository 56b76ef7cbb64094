#include "tui/feed/feed_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "tui/state/app_state.hpp"
#include "tui/state/state_clock_for_tests.hpp"

namespace vmr::tui {
namespace {

constexpr int64_t kFeedTestNow = 1'750'000'000;

class FeedOps : public ::testing::Test {
 protected:
  FeedOps() : state_(tui_new_state(Network::Localhost)), clock_(*state_, kFeedTestNow) {}
  FeedState& feed() { return state_->feed; }

  // A post of `board`/`ordinal` whose text names `n`.
  static FeedItem feed_post(uint8_t board, uint8_t ordinal, int n, int64_t time = 0) {
    FeedItem item;
    item.role = kRolePeer;
    item.board = board;
    item.thread = ordinal;
    item.time = time;
    item.set_text("post " + std::to_string(n));
    return item;
  }

  std::unique_ptr<AppState> state_;
  StateClock clock_;
};

TEST_F(FeedOps, DefaultImageHoldsSevenBoardsAndEmptyItems) {
  const FeedState& image = default_feed_state();
  const std::array<std::string_view, 7> names = {"/defi/", "/quant/", "/crypto/", "/meme/",
                                                 "/nft/",  "/alpha/", "/scam/"};
  ASSERT_EQ(image.board_count, 7);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(image.boards[i].name.view(), names[i]);
    EXPECT_EQ(image.boards[i].thread_count, 0);
  }
  EXPECT_EQ(image.thread_count, 0);
  EXPECT_EQ(image.feed.count, 0);
  EXPECT_EQ(image.social.count, 0);
  EXPECT_EQ(image.outbox.count, 0);
  for (const FeedItem* item : {&image.feed.slots[0], &image.feed.slots[511],
                               &image.social.slots[127], &image.outbox.items[7]}) {
    EXPECT_EQ(item->role, kRoleSystem);
    EXPECT_EQ(item->source, kSourceSystem);
    EXPECT_EQ(item->text_length, 0);
  }
  EXPECT_EQ(image.layout_cycle, (std::array<uint8_t, 3>{1, 4, 2}));
  EXPECT_EQ(image.layout_cursor, 0);
  // A new state starts from the image.
  EXPECT_EQ(feed().board_count, 7);
  EXPECT_EQ(feed().boards[6].name.view(), "/scam/");
}

TEST_F(FeedOps, RingOverwritesOldestAndStampsOnlyZeroTimes) {
  StateLock held(*state_);
  for (int n = 0; n < 513; ++n) {
    tui_feed_push(held, feed(), feed_post(kNoBoard, 0, n, n == 512 ? 0 : 1000 + n));
  }
  EXPECT_EQ(feed().feed.count, 512);
  EXPECT_EQ(feed().feed.head, 1);
  // Slot 0 now holds the 513th post, stamped with the current time; slot 1 still the second.
  EXPECT_EQ(feed().feed.slots[0].view(), "post 512");
  EXPECT_EQ(feed().feed.slots[0].time, kFeedTestNow);
  EXPECT_EQ(feed().feed.slots[1].view(), "post 1");
  EXPECT_EQ(feed().feed.slots[1].time, 1001);
}

TEST_F(FeedOps, ThreadListsItsLastPostsStillInTheRing) {
  StateLock held(*state_);
  ASSERT_EQ(tui_chan_create_thread(held, feed(), 2, "first"), 0u);
  ASSERT_EQ(tui_chan_create_thread(held, feed(), 2, "second"), 1u);
  for (int n = 0; n < 40; ++n) {
    EXPECT_EQ(tui_feed_push(held, feed(), feed_post(2, 1, n, 5000 + n)), 1u);
  }
  std::array<FeedItem, 64> out{};
  ASSERT_EQ(tui_thread_posts(held, feed(), 2, 1, out), 32u);
  EXPECT_EQ(out[0].view(), "post 8");
  EXPECT_EQ(out[31].view(), "post 39");
  EXPECT_EQ(feed().threads[1].post_count, 40);
  EXPECT_EQ(feed().threads[1].last_time, 5039);
  // A smaller output holds the oldest of them.
  std::array<FeedItem, 3> few{};
  EXPECT_EQ(tui_thread_posts(held, feed(), 2, 1, few), 3u);
  EXPECT_EQ(few[2].view(), "post 10");

  // 600 posts elsewhere wrap the ring past all 40 (slots 0..39 hold other posts now): the
  // thread's list still points there, but lists none of them.
  for (int n = 0; n < 600; ++n) tui_feed_push(held, feed(), feed_post(0, 0, 1000 + n));
  EXPECT_EQ(feed().recent[1].count, 32);
  EXPECT_EQ(tui_thread_posts(held, feed(), 2, 1, out), 0u);

  // With fewer others the survivors remain: 10 thread posts, then 505 others overwrite 3.
  auto fresh = tui_new_state(Network::Localhost);
  fresh->seams = state_->seams;  // the fixture's clock
  StateLock held2(*fresh);
  FeedState& f = fresh->feed;
  ASSERT_TRUE(tui_chan_create_thread(held2, f, 0, "t"));
  for (int n = 0; n < 10; ++n) tui_feed_push(held2, f, feed_post(0, 0, n));
  for (int n = 0; n < 505; ++n) tui_feed_push(held2, f, feed_post(1, 0, 100 + n));
  ASSERT_EQ(tui_thread_posts(held2, f, 0, 0, out), 7u);
  EXPECT_EQ(out[0].view(), "post 3");
  // A post without a thread stays in the ring only; an unknown thread lists nothing.
  EXPECT_FALSE(tui_feed_push(held2, f, feed_post(0, 4, 1)));
  EXPECT_EQ(tui_thread_posts(held2, f, 0, 4, out), 0u);
}

TEST_F(FeedOps, ThreadCreationLimits) {
  StateLock held(*state_);
  for (int k = 0; k < 5; ++k) ASSERT_TRUE(tui_chan_create_thread(held, feed(), 0, "t"));
  EXPECT_FALSE(tui_chan_create_thread(held, feed(), 0, "sixth"));
  EXPECT_EQ(feed().boards[0].thread_count, 5);
  EXPECT_FALSE(tui_chan_create_thread(held, feed(), 7, "no such board"));

  for (int b = 7; b < 13; ++b) ASSERT_TRUE(tui_add_board(held, feed(), "/b" + std::to_string(b)));
  EXPECT_FALSE(tui_add_board(held, feed(), "/fourteenth/"));
  for (uint8_t b = 1; b < 13; ++b) {
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(tui_chan_create_thread(held, feed(), b, "t"));
  }
  EXPECT_EQ(feed().thread_count, 65);
  // The 66th is refused whatever the board: make room on one board's count and try again.
  feed().boards[3].thread_count = 4;
  EXPECT_FALSE(tui_chan_create_thread(held, feed(), 3, "66th"));

  // A title of 80 bytes keeps its first 64; the new thread's last time is now and its ordinal
  // is the board's count - 1.
  auto fresh = tui_new_state(Network::Localhost);
  fresh->seams = state_->seams;  // the fixture's clock
  StateLock held2(*fresh);
  const std::string title(80, 'x');
  auto index = tui_chan_create_thread(held2, fresh->feed, 4, title);
  ASSERT_EQ(index, 0u);
  EXPECT_EQ(fresh->feed.threads[0].title.view(), title.substr(0, 64));
  EXPECT_EQ(fresh->feed.threads[0].last_time, kFeedTestNow);
  EXPECT_EQ(tui_find_thread(held2, fresh->feed, 4, 0), 0u);
  EXPECT_FALSE(tui_find_thread(held2, fresh->feed, 4, 1));
}

TEST_F(FeedOps, OutboxRateWindowAndCapacity) {
  StateLock held(*state_);
  auto drain = [&] { feed().outbox.count = 0; };
  for (int n = 0; n < 100; ++n) {
    tui_chan_queue_post(held, feed(), 0, 0, "p" + std::to_string(n));
    ASSERT_EQ(feed().outbox.count, 1) << n;
    drain();
  }
  EXPECT_FALSE(tui_post_rate_ok(held, feed()));
  tui_chan_queue_post(held, feed(), 0, 0, "101st");
  EXPECT_EQ(feed().outbox.count, 0);

  // An hour later (more than 3600 s after the window began) a new window starts.
  clock_.advance_seconds(3600);
  EXPECT_FALSE(tui_post_rate_ok(held, feed()));
  clock_.advance_seconds(1);
  tui_chan_queue_post(held, feed(), 3, 1, "next hour");
  ASSERT_EQ(feed().outbox.count, 1);
  EXPECT_EQ(feed().posts_in_window, 1);
  EXPECT_EQ(feed().rate_window_start, kFeedTestNow + 3601);
  const FeedItem& queued = feed().outbox.items[(feed().outbox.head) % kOutboxSlots];
  EXPECT_EQ(queued.view(), "next hour");
  EXPECT_EQ(queued.role, kRoleUser);
  EXPECT_EQ(queued.source, kSourceSystem);
  EXPECT_EQ(queued.board, 3);
  EXPECT_EQ(queued.thread, 1);

  // Eight wait; the ninth is dropped and does not count against the window.
  for (int n = 0; n < 8; ++n) tui_chan_queue_post(held, feed(), 0, 0, "q");
  EXPECT_EQ(feed().outbox.count, 8);
  EXPECT_EQ(feed().posts_in_window, 8);
  // The outbox wraps: items go in at head + count.
  feed().outbox.head = 6;
  feed().outbox.count = 7;
  tui_chan_queue_post(held, feed(), 0, 0, "wrapped");
  EXPECT_EQ(feed().outbox.items[5].view(), "wrapped");
  tui_chan_queue_post(held, feed(), 0, 0, "ninth");
  EXPECT_EQ(feed().outbox.count, 8);
  EXPECT_EQ(feed().posts_in_window, 9);
  // A long text keeps its first 256 bytes.
  feed().outbox.count = 0;
  tui_chan_queue_post(held, feed(), 0, 0, std::string(300, 'z'));
  EXPECT_EQ(feed().outbox.items[6].text_length, 256);
}

TEST_F(FeedOps, SocialRingLayoutsAndShortIds) {
  StateLock held(*state_);
  for (int n = 0; n < 130; ++n) {
    EXPECT_EQ(tui_social_push(held, feed(), feed_post(0, 0, n)), std::min(n + 1, 128));
  }
  EXPECT_EQ(feed().social.slots[1].view(), "post 129");
  EXPECT_EQ(feed().social.slots[1].time, kFeedTestNow);

  std::array<uint8_t, 4> seen{};
  for (uint8_t& layout : seen) {
    tui_social_cycle_layout(held, feed());
    layout = feed().social_layout;
  }
  EXPECT_EQ(seen, (std::array<uint8_t, 4>{4, 2, 1, 4}));

  auto id = [](std::array<uint8_t, 8> author, uint8_t board) {
    auto text = tui_short_id(author, board);
    return std::string(text.begin(), text.end());
  };
  EXPECT_EQ(id({}, 0), "00000000");
  const std::array<uint8_t, 8> author = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_NE(id(author, 0), id(author, 1));
  // Against an evaluation in 64-bit arithmetic, cut to 32 bits after every product.
  auto reference = [](std::array<uint8_t, 8> a, uint8_t board) {
    uint64_t h = board;
    for (uint8_t b : a) h = ((h * 0x9E3779B9ull) & 0xFFFFFFFFull) ^ b;
    h = (h * 0x9E3779B9ull) & 0xFFFFFFFFull;
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08llx", static_cast<unsigned long long>(h));
    return std::string(buf);
  };
  for (uint8_t board : {0, 1, 12, 255}) {
    EXPECT_EQ(id(author, board), reference(author, board)) << int(board);
  }
}

TEST_F(FeedOps, BoardLookupIsExact) {
  StateLock held(*state_);
  EXPECT_EQ(tui_find_board(held, feed(), "/meme/"), 3);
  EXPECT_FALSE(tui_find_board(held, feed(), "/meme"));
  EXPECT_FALSE(tui_find_board(held, feed(), "/MEME/"));
  const std::string long_name(40, 'n');
  auto added = tui_add_board(held, feed(), long_name);
  ASSERT_EQ(added, 7);
  EXPECT_EQ(feed().boards[7].name.view(), long_name.substr(0, 32));
}

}  // namespace
}  // namespace vmr::tui
