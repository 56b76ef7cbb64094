#include "core/sanitize.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vmr {
namespace {

struct SanitizeCase {
  std::string input;
  std::string expected;
};

TEST(Sanitize, ReplacesControlCharactersButKeepsTextLayoutAndUnicode) {
  const SanitizeCase cases[] = {
      {"plain text", "plain text"},
      {"", ""},
      {"two\nlines\tand a tab", "two\nlines\tand a tab"},
      {"\x1b[2J\x1b]0;pwned\x07name", "?[2J?]0;pwned?name"},
      {"cr\roverwrite", "cr?overwrite"},
      {std::string("nul\0byte", 8), "nul?byte"},
      {"del\x7f", "del?"},
      {"\xc2\x9b"
       "31mred",
       "?31mred"},  // C1 CSI in UTF-8
      {"\xc2\x85"
       "x\xc2\xa0y",
       "?x\xc2\xa0y"},  // NEL replaced, no-break space kept
      {"caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x9a\x80", "caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x9a\x80"},
      {"trailing \xc2", "trailing \xc2"},  // a cut sequence is left alone
      {"\x9b lone continuation", "\x9b lone continuation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(sanitize_outside_text(c.input), c.expected);
  }
}

TEST(Sanitize, EveryByteValueBelowSpaceExceptNewlineAndTabIsReplaced) {
  for (int b = 0; b < 0x80; ++b) {
    SCOPED_TRACE(b);
    const std::string in(1, static_cast<char>(b));
    const bool keep = (b >= 0x20 && b != 0x7F) || b == '\n' || b == '\t';
    EXPECT_EQ(sanitize_outside_text(in), keep ? in : std::string("?"));
  }
}

}  // namespace
}  // namespace vmr
