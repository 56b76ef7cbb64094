// The escapers of relay events, one table each, and the tag writer.
#include "social/chan/escape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_util.hpp"

namespace vmr {
namespace {

using namespace std::string_literals;

// The inputs and results are std::string so that a NUL byte can sit inside them; the name is shown
// through SCOPED_TRACE when a row fails.
struct Case {
  const char* name;
  std::string in;
  std::string out;
};

// Appends to a growing string, so a size limit cannot be the cause of a failure. A failed call is
// reported, but the test goes on with whatever was written.
std::string full(std::string_view text) {
  std::string out;
  StringWriter w(out);
  EXPECT_TRUE(json_escape_full(w, text));
  return out;
}

std::string line(std::string_view text) {
  std::string out;
  StringWriter w(out);
  EXPECT_TRUE(sanitize_line(w, text));
  return out;
}

// Every result is the inside of a JSON string that reads back as valid UTF-8.
void expect_valid_json_string(const std::string& escaped) {
  // The added quotes turn the fragment into a whole JSON text. A result cut between a backslash
  // and its partner would swallow the closing quote here and fail to parse.
  auto parsed = json_parse("\"" + escaped + "\"");
  EXPECT_TRUE(parsed && parsed->is_string()) << escaped;
}

TEST(EscapeContent, Table) {
  const std::vector<Case> cases = {
      {"plain and UTF-8 pass", "gm é ✓ \x7f", "gm é ✓ \x7f"},
      {"tab, line breaks, quote, backslash", "a\tb\nc\rd\"e\\f", "a\\tb\\nc\\rd\\\"e\\\\f"},
      {"other control bytes are dropped", "a\x01\x08\x0c\x1f"s + "b\0c"s, "abc"},
      {"a broken byte becomes U+FFFD", "x\xffy\xc3", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
      {"1,100 letters keep 1,022", std::string(1100, 'a'), std::string(1022, 'a')},
      {"quotes end in a whole pair", std::string(500, 'a') + std::string(600, '"'),
       std::string(500, 'a') +
           [] {
             // 500 letters and 261 pairs of two bytes make 1,022 bytes. A 262nd pair would reach
             // 1,024, past the bound checked below, and half a pair would be no valid escape.
             std::string pairs;
             for (int i = 0; i < 261; ++i) pairs += "\\\"";
             return pairs;
           }()},
      {"a two-byte character at the cut is kept whole", std::string(1020, 'a') + "éz",
       std::string(1020, 'a') + "é"},
      {"a three-byte character past the cut is left out", std::string(1021, 'a') + "€z",
       std::string(1021, 'a')},
      {"a four-byte character that would pass 1,023 bytes is left out",
       std::string(1020, 'a') + "\xF0\x9F\x98\x80", std::string(1020, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = escape_content(c.in);
    EXPECT_EQ(got, c.out);
    // The bound counts bytes after escaping, not input characters: a quote costs two and é costs
    // two.
    EXPECT_LE(got.size(), 1023u);
    expect_valid_json_string(got);
  }
}

TEST(EscapeTagValue, Table) {
  // Plain letters stop at 126 bytes, but a two-byte escape after 125 letters still fits and ends
  // at 127. A three-byte character there would end at 128 and is left out whole.
  const std::vector<Case> cases = {
      {"a board name", "/defi/", "/defi/"},
      {"the tab is dropped, line breaks escaped", "/a\tb/\n\r", "/ab/\\n\\r"},
      {"quote and backslash", "s\"1\\", "s\\\"1\\\\"},
      {"300 characters keep 126", std::string(300, 's'), std::string(126, 's')},
      {"a three-byte character at the cut is left out", std::string(125, 's') + "€",
       std::string(125, 's')},
      {"an escape at the cut is whole", std::string(125, 's') + "\"x",
       std::string(125, 's') + "\\\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = escape_tag_value(c.in);
    EXPECT_EQ(got, c.out);
    EXPECT_LE(got.size(), 127u);
    expect_valid_json_string(got);
  }
}

// The escapes a relay writes when it recomputes an id (JSON.stringify's), so ids agree.
TEST(JsonEscapeFull, Table) {
  // The s suffix on the literals keeps the NUL byte, which a plain C string would lose as its
  // terminator. Unlike the two cutting escapers above, this one drops no control byte, since a
  // dropped byte would change the hashed text.
  const std::vector<Case> cases = {
      {"named escapes", "\b\t\n\f\r\"\\", "\\b\\t\\n\\f\\r\\\"\\\\"},
      {"other control bytes as \\u00xx", "\x01\x1f"s + "\0"s, "\\u0001\\u001f\\u0000"},
      {"DEL, UTF-8 and slashes pass", "\x7f é / ✓", "\x7f é / ✓"},
      {"a broken byte becomes U+FFFD", "\x80", "\xEF\xBF\xBD"},
      {"no limit", std::string(5000, '"'),
       [] {
         std::string pairs;
         // 5,000 quotes grow to 10,000 bytes, far past the limits of the content and tag tables,
         // and none may be missing.
         for (int i = 0; i < 5000; ++i) pairs += "\\\"";
         return pairs;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(full(c.in), c.out);
    expect_valid_json_string(full(c.in));
  }
  // Into a fixed buffer that is too small nothing is written (agent posts refuse such content).
  std::array<char, 8> small{};
  FixedBufferWriter w(small);
  // Five quotes need ten bytes and the buffer has eight. Four whole pairs would fit, yet the text
  // stays empty, so a failure cannot be taken for a shorter result.
  EXPECT_EQ(json_escape_full(w, "\"\"\"\"\""), fail(Error::NoSpaceLeft));
  EXPECT_EQ(w.text(), "");
}

TEST(SanitizeLine, Table) {
  const std::vector<Case> cases = {
      {"a persona with a tab and a quote", "deg\ten \"x\"", "deg en \\\"x\\\""},
      {"line breaks become spaces", "a\r\nb", "a  b"},
      {"other control bytes as \\u00xx", "\x01\x08\x0c", "\\u0001\\u0008\\u000c"},
      {"backslash and UTF-8", "\\ é", "\\\\ é"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line(c.in), c.out);
    expect_valid_json_string(line(c.in));
  }
  std::array<char, 4> small{};
  FixedBufferWriter w(small);
  // Five plain bytes are one more than the buffer holds.
  EXPECT_EQ(sanitize_line(w, "12345"), fail(Error::NoSpaceLeft));
}

TEST(WriteTags, Table) {
  struct TagsCase {
    const char* name;
    std::vector<std::vector<std::string>> tags;
    std::string out;
  };
  // A tag without strings still has to appear as [], because leaving it out would change the array
  // and with it the id.
  const std::vector<TagsCase> cases = {
      {"no tags", {}, "[]"},
      {"a tag without strings", {{}, {"t", "x"}}, R"([[],["t","x"]])"},
      {"values escaped in full",
       {{"e", "a\"b", "", "reply"}, {"k", "\x01\t"}},
       R"([["e","a\"b","","reply"],["k","\u0001\t"]])"},
  };
  for (const TagsCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    StringWriter w(out);
    // ASSERT leaves the whole test at the first failed write, later rows included, as the text
    // compared next would mean nothing.
    ASSERT_TRUE(write_tags(w, c.tags));
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace vmr
