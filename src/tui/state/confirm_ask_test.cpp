#include "tui/state/confirm_ask.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vmr::tui {
namespace {

// A key answers a question only typed alone in its read, after kConfirmQuietMs of quiet on the
// input and at least that long after the question was put, and once the input has then stayed
// quiet for kConfirmAfterMs after that read; a key that cannot answer, or input after one that
// could, asks for it again.
TEST(ConfirmAsk, OnlyAKeyTypedAloneWithAPauseBeforeAndAfterItAnswers) {
  struct Case {
    std::string what;
    bool in_burst;
    uint32_t quiet_ms;
    int64_t after_question_ms;  // from the question to the key's read
    bool quiet_after_the_key;   // the quiet follows the key's own read, not a later one
    uint32_t quiet_after_ms;
    bool answers;
    bool again;
  };
  const Case cases[] = {
      {"alone, a pause before it and after it", false, 150, 150, true, 100, true, false},
      {"long pauses", false, 60'000, 60'000, true, 60'000, true, false},
      {"input just before it", false, 149, 1'000, true, 1'000, false, true},
      {"no quiet before it", false, 0, 1'000, true, 1'000, false, true},
      {"the question just put", false, 1'000, 149, true, 1'000, false, true},
      {"read before the question was put", false, 1'000, -20, true, 1'000, false, true},
      {"in a burst", true, 1'000, 1'000, true, 1'000, false, true},
      {"input after it (a held key's next repeat)", false, 1'000, 1'000, false, 1'000, false, true},
      {"a quiet after it too short yet", false, 1'000, 1'000, true, 99, false, false},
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
    key.read_id = 7;
    confirm_key(ask, key);
    const InputQuiet quiet{c.quiet_after_the_key ? 7u : 8u, c.quiet_after_ms};
    EXPECT_EQ(confirm_quiet(ask, quiet), c.answers);
    EXPECT_EQ(ask.again, c.again);
    // One key answers once.
    if (c.answers) {
      EXPECT_FALSE(confirm_quiet(ask, quiet));
    }
    // The question put anew asks plainly again, with no key waiting.
    confirm_asked(ask, 9'000);
    EXPECT_FALSE(ask.again);
    EXPECT_EQ(ask.shown_ms, 9'000);
    EXPECT_FALSE(confirm_quiet(ask, quiet));
  }
}

// A second key while one waits is input after it: neither answers, whatever the pause before the
// second; a key whose read is not known (no read number) never answers.
TEST(ConfirmAsk, AKeyWhileOneWaitsAndAKeyOfNoReadAnswerNothing) {
  ConfirmAsk ask;
  confirm_asked(ask, 0);
  KeyPress first;
  first.quiet_ms = 1'000;
  first.read_ms = 1'000;
  first.read_id = 1;
  KeyPress second = first;
  second.read_ms = 1'050;
  second.read_id = 2;
  confirm_key(ask, first);
  EXPECT_FALSE(ask.again);
  confirm_key(ask, second);
  EXPECT_TRUE(ask.again);
  EXPECT_FALSE(confirm_quiet(ask, InputQuiet{1, 1'000}));
  EXPECT_FALSE(confirm_quiet(ask, InputQuiet{2, 1'000}));

  confirm_asked(ask, 0);
  KeyPress unknown = first;
  unknown.read_id = 0;
  confirm_key(ask, unknown);
  EXPECT_TRUE(ask.again);
  EXPECT_FALSE(confirm_quiet(ask, InputQuiet{0, 1'000}));
}

}  // namespace
}  // namespace vmr::tui
