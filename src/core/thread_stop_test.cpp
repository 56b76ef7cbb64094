// A thread's stop scope: the waits of a stopped thread (its sleeps and its socket waits) end
// within a slice, nested scopes are all asked, and a thread without one waits whole.
#include "core/thread_stop.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "core/net/stream.hpp"
#include "core/unique_fd.hpp"

namespace vmr {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(ThreadStopScope, AStoppedThreadsWaitsEndWithinASlice) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const UniqueFd quiet(pair[0]), peer(pair[1]);  // nothing is ever sent
  struct Case {
    const char* name;
    std::function<bool()> wait;  // true when it ended as a stop ends it
  };
  const Case cases[] = {
      {"a sleep of half a minute", [] { return !sleep_unless_stopped(Seams{}, 30'000); }},
      {"a socket wait without a deadline",
       [&] { return wait_fd(quiet.get(), POLLIN, std::nullopt) == fail(Error::Timeout); }},
      {"a socket wait with a later deadline",
       [&] {
         return wait_fd(quiet.get(), POLLIN, deadline_after_ms(30'000)) == fail(Error::Timeout);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = steady_clock::now();
    const ThreadStopScope never([] { return false; });
    const ThreadStopScope scope([&] { return steady_clock::now() - start >= milliseconds(200); });
    EXPECT_TRUE(c.wait());
    EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
  }
}

TEST(ThreadStopScope, SleepsAreSlicedOnlyUnderAScope) {
  int slept = 0;
  int calls = 0;
  Seams counting;
  counting.sleeper = [&](uint64_t ms) {
    slept += static_cast<int>(ms);
    ++calls;
  };
  EXPECT_FALSE(ThreadStopScope::active());
  EXPECT_FALSE(ThreadStopScope::requested());
  EXPECT_TRUE(sleep_unless_stopped(counting, 1000));
  EXPECT_EQ(slept, 1000);
  EXPECT_EQ(calls, 1) << "whole, outside every scope";

  slept = calls = 0;
  {
    const ThreadStopScope scope([&] { return slept >= 200; });
    EXPECT_TRUE(ThreadStopScope::active());
    EXPECT_FALSE(sleep_unless_stopped(counting, 1000));
    EXPECT_EQ(slept, 200);
    EXPECT_EQ(calls, 200 / static_cast<int>(kThreadStopSliceMs));
    EXPECT_FALSE(sleep_unless_stopped(counting, 1000)) << "stopped already: no wait at all";
    EXPECT_EQ(slept, 200);
  }
  EXPECT_FALSE(ThreadStopScope::active()) << "the scope ends with its block";
}

}  // namespace
}  // namespace vmr
