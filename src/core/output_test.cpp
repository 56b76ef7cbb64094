#include "core/output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmr {
namespace {

TEST(StripColourEscapes, RemovesColoursAndKeepsEverythingElse) {
  struct Case {
    std::string text;
    std::string plain;
  };
  const std::vector<Case> cases = {
      {"\n\x1b[36mNext steps:\x1b[0m\n  \x1b[2m$\x1b[0m vmr pool list\n",
       "\nNext steps:\n  $ vmr pool list\n"},
      {"\x1b[1;32mgreen bold\x1b[m", "green bold"},
      // Cursor and screen control is no colour: the live chart keeps it.
      {"\x1b[?1049h\x1b[2J\x1b[H\x1b[32mbar\x1b[0m\x1b[K\n", "\x1b[?1049h\x1b[2J\x1b[Hbar\x1b[K\n"},
      {"plain text", "plain text"},
      {"", ""},
      {"cut \x1b[3", "cut \x1b[3"},
      {"lone \x1b at the end\x1b", "lone \x1b at the end\x1b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(strip_colour_escapes(c.text), c.plain);
  }
}

}  // namespace
}  // namespace vmr
