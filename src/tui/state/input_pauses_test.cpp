#include "tui/state/input_pauses.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "tui/state/confirm_ask.hpp"

namespace vmr::tui {
namespace {

// The pauses as the input loop counts them: only as far as a look found the input empty, from the
// end of the last hand-over; the quiet after a read is given once, when it has lasted
// kConfirmAfterMs, and never for a read that input followed; the looks asked for are the moments
// the two pauses become long enough.
TEST(InputPauses, PausesCountOnlyAsFarAsALookFoundNothing) {
  InputPauses pauses(1'000);
  EXPECT_EQ(pauses.quiet_after(), std::nullopt) << "nothing read yet";
  EXPECT_EQ(pauses.next_look(), 1'000 + kConfirmQuietMs);

  // A read 400 ms after the start, the last look having found nothing at 1,250: 250 ms of quiet.
  pauses.seen_empty(1'250);
  const ReadStamp first = pauses.read(1'400);
  EXPECT_EQ(first.read_id, 1u);
  EXPECT_EQ(first.read_ms, 1'400);
  EXPECT_EQ(first.quiet_ms, 250u);
  pauses.handed(1'410);
  EXPECT_EQ(pauses.next_look(), 1'410 + kConfirmAfterMs);

  // 99 ms seen empty after the hand-over: not yet; 100: the quiet after read 1, once.
  pauses.seen_empty(1'509);
  EXPECT_EQ(pauses.quiet_after(), std::nullopt);
  pauses.seen_empty(1'510);
  const auto quiet = pauses.quiet_after();
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->read_id, 1u);
  EXPECT_EQ(quiet->quiet_ms, 100u);
  EXPECT_EQ(pauses.quiet_after(), std::nullopt);
  EXPECT_EQ(pauses.next_look(), 1'410 + kConfirmQuietMs);
  pauses.seen_empty(1'560);
  EXPECT_EQ(pauses.next_look(), std::nullopt);

  // A read 33 ms after the next one's hand-over (a held key's repeat): no quiet after the first
  // of them, ever, and no quiet before the second.
  const ReadStamp second = pauses.read(2'000);
  pauses.handed(2'000);
  const ReadStamp third = pauses.read(2'033);
  pauses.handed(2'033);
  EXPECT_EQ(second.quiet_ms, 150u);
  EXPECT_EQ(third.quiet_ms, 0u);
  pauses.seen_empty(2'133);
  const auto after_third = pauses.quiet_after();
  ASSERT_TRUE(after_third);
  EXPECT_EQ(after_third->read_id, third.read_id);

  // Time the loop spent elsewhere is no quiet: a read after a hand-over with no look between.
  pauses.handed(3'000);
  EXPECT_EQ(pauses.read(3'500).quiet_ms, 0u);
}

}  // namespace
}  // namespace vmr::tui
