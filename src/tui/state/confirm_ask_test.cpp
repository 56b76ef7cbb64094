#include "tui/state/confirm_ask.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vmr::tui {
namespace {

// A key answers a question only typed alone in its read, after kConfirmQuietMs of quiet on the
// input and at least that long after the question was put; any other asks for it again.
TEST(ConfirmAsk, OnlyAKeyTypedAloneAfterAPauseAnswers) {
  struct Case {
    std::string what;
    bool in_burst;
    uint32_t quiet_ms;
    int64_t after_question_ms;  // from the question to the key's read
    bool counts;
  };
  const Case cases[] = {
      {"alone, a pause before it and after the question", false, 150, 150, true},
      {"a long pause", false, 60'000, 60'000, true},
      {"input just before it", false, 149, 1'000, false},
      {"no quiet at all", false, 0, 1'000, false},
      {"the question just put", false, 1'000, 149, false},
      {"read before the question was put", false, 1'000, -20, false},
      {"in a burst", true, 1'000, 1'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfirmAsk ask;
    confirm_asked(ask, 5'000);
    EXPECT_FALSE(ask.again);
    KeyPress key;
    key.codepoint = 'y';
    key.in_burst = c.in_burst;
    key.quiet_ms = c.quiet_ms;
    key.read_ms = 5'000 + c.after_question_ms;
    EXPECT_EQ(confirm_key_counts(ask, key), c.counts);
    EXPECT_EQ(ask.again, !c.counts) << "the prompt asks again after a key that did not count";
    // The question put anew asks plainly again.
    confirm_asked(ask, 9'000);
    EXPECT_FALSE(ask.again);
    EXPECT_EQ(ask.shown_ms, 9'000);
  }
}

}  // namespace
}  // namespace vmr::tui
