/*
 * Runs one table of spellings through parse_bool_text and compares each answer.
 */
#include "core/bool_text.hpp"

#include <gtest/gtest.h>

namespace vmr {
namespace {

TEST(BoolText, OnlyThreeExactSpellingsAreTrue) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"true", true},    {"1", true},    {"yes", true},   {"True", false},
      {"TRUE", false},   {"Yes", false}, {"YES", false},  {"0", false},
      {"false", false},  {"no", false},  {" yes", false}, {"yes ", false},
      {"true\n", false}, {"", false},    {"11", false},   {"on", false},
  };
  for (const Case& c : cases) {
    // All rows share the expectation below, so the trace is what names the text that failed.
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_bool_text(c.text), c.want);
  }
}

}  // namespace
}  // namespace vmr
