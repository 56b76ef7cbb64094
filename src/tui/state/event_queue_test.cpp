// The main loop's event queue: capacity, order across the index wrap, a blocking push that waits
// for room, a dropped tick, and a stop that frees every waiter. A wait is seen as its thread's
// sleep in it, never assumed after a pause.
#include "tui/state/event_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "support/thread_state.hpp"

namespace vmr::tui {
namespace {

TuiEvent event_queue_key(uint32_t codepoint) {
  KeyPress k;
  k.codepoint = codepoint;
  return TuiEvent::make_key(k);
}

TEST(TuiEventQueue, KeepsOrderAcrossTheIndexWrap) {
  auto queue = std::make_unique<TuiEventQueue>();
  // 3,000 events in bursts of up to 500 carry both indices past 1,024 several times.
  uint32_t next_in = 0;
  uint32_t next_out = 0;
  while (next_out < 3000) {
    for (int i = 0; i < 500 && next_in < 3000; ++i)
      ASSERT_TRUE(queue->push(event_queue_key(next_in++)));
    while (queue->size() > 0) {
      auto e = queue->pop();
      ASSERT_TRUE(e);
      ASSERT_EQ(e->kind(), TuiEventKind::Key);
      ASSERT_EQ(e->key.codepoint, next_out++);
    }
  }
}

TEST(TuiEventQueue, FullQueueMakesABlockingPushWaitAndDropsATick) {
  auto queue = std::make_unique<TuiEventQueue>();
  for (uint32_t i = 0; i < kEventQueueSlots; ++i) ASSERT_TRUE(queue->push(event_queue_key(i)));
  EXPECT_EQ(queue->size(), kEventQueueSlots);
  EXPECT_FALSE(queue->push_or_drop(TuiEvent::make_tick()));
  EXPECT_EQ(queue->size(), kEventQueueSlots);

  testing::WaitingThread input([&] { EXPECT_TRUE(queue->push(event_queue_key(9999))); });
  EXPECT_TRUE(input.sleeps_in_the_call(testing::futex_within(*queue)));

  auto first = queue->pop();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->key.codepoint, 0u);
  input.join();
  EXPECT_EQ(queue->size(), kEventQueueSlots);

  // The waiting event went in last.
  for (uint32_t i = 1; i < kEventQueueSlots; ++i) ASSERT_EQ(queue->pop()->key.codepoint, i);
  EXPECT_EQ(queue->pop()->key.codepoint, 9999u);
  // With room again a tick goes in.
  EXPECT_TRUE(queue->push_or_drop(TuiEvent::make_tick()));
  EXPECT_EQ(queue->pop()->kind(), TuiEventKind::Tick);
}

TEST(TuiEventQueue, StopWakesABlockedPushAndABlockedPop) {
  {
    auto queue = std::make_unique<TuiEventQueue>();
    for (uint32_t i = 0; i < kEventQueueSlots; ++i) ASSERT_TRUE(queue->push(event_queue_key(i)));
    std::atomic<int> result{-1};
    testing::WaitingThread input([&] { result = queue->push(event_queue_key(1)) ? 1 : 0; });
    EXPECT_TRUE(input.sleeps_in_the_call(testing::futex_within(*queue)));
    queue->stop();
    input.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(queue->push(event_queue_key(2)));
    EXPECT_FALSE(queue->push_or_drop(TuiEvent::make_tick()));
  }
  {
    auto queue = std::make_unique<TuiEventQueue>();
    testing::WaitingThread main_loop([&] { EXPECT_FALSE(queue->pop()); });
    EXPECT_TRUE(main_loop.sleeps_in_the_call(testing::futex_within(*queue)));
    queue->stop();
    main_loop.join();
  }
}

TEST(TuiEventQueue, PopWaitsForAnEvent) {
  auto queue = std::make_unique<TuiEventQueue>();
  testing::WaitingThread main_loop([&] {
    auto e = queue->pop();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), TuiEventKind::Resize);
    EXPECT_EQ(e->resize.cols, 120);
  });
  EXPECT_TRUE(main_loop.sleeps_in_the_call(testing::futex_within(*queue)));
  WindowSize size;
  size.rows = 40;
  size.cols = 120;
  EXPECT_TRUE(queue->push_or_drop(TuiEvent::make_resize(size)));
  main_loop.join();
}

}  // namespace
}  // namespace vmr::tui
