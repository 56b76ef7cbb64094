#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmr::app {
namespace {

TEST(AdvisorQuestion, JoinsWholeArgumentsUpTo512Bytes) {
  struct Case {
    std::string word;
    std::vector<std::string> rest;
    std::string expected;
  };
  const std::string w600(600, 'a');
  const std::string w500(500, 'b');
  const std::string w510(510, 'c');
  const std::vector<Case> cases = {
      {"what", {"pools", "should", "I", "enter"}, "what pools should I enter"},
      {"", {}, ""},
      {w600, {"x"}, std::string(512, 'a')},
      // The 12-byte word does not fit (500 + 1 + 12 > 512) and ends the question; the 1-byte
      // word after it is dropped although it would have fitted.
      {w500, {std::string(12, 'x'), "y"}, w500},
      {w500, {std::string(10, 'x'), "y"}, w500 + " " + std::string(10, 'x')},
      {w510, {"z"}, w510 + " z"},  // exactly 512
      {w510, {"zz"}, w510},        // 513 would not fit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word.substr(0, 20));
    std::vector<std::string_view> rest(c.rest.begin(), c.rest.end());
    EXPECT_EQ(join_advisor_question(c.word, rest), c.expected);
  }
}

}  // namespace
}  // namespace vmr::app
