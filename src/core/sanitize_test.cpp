#include "core/sanitize.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/printable_ranges.hpp"
#include "core/strings.hpp"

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
       "?x?y"},  // NEL and the no-break space: only the plain space is shown
      {"caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x9a\x80", "caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x9a\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(sanitize_outside_text(c.input), c.expected);
  }
}

// Bytes that are not well-formed UTF-8: one replacement per byte, the bytes after a broken lead
// judged on their own.
TEST(Sanitize, ReplacesEachByteOfMalformedUtf8) {
  const SanitizeCase cases[] = {
      {"\x9b"
       "31mred",
       "?31mred"},  // 8-bit CSI
      {"a\x80z", "a?z"},
      {"\xbf\xbf", "??"},
      {"caf\xc3\xa9\xa9", "caf\xc3\xa9?"},  // one continuation too many
      {"trailing \xc2", "trailing ?"},
      {"\xc3"
       "A",
       "?A"},
      {"\xe2\x82", "??"},
      {"\xe2\x94x", "??x"},
      {"\xf0\x9f\x9a", "???"},
      {"\xf0\x9f\x9a"
       "A",
       "???A"},
      {"\xc0\xaf", "??"},                 // overlong '/'
      {"\xc0\x9b", "??"},                 // overlong ESC
      {"\xc1\xbf", "??"},                 // overlong U+007F
      {"\xe0\x80\xaf", "???"},            // overlong '/'
      {"\xe0\x9f\xbf", "???"},            // overlong U+07FF
      {"\xf0\x80\x80\xaf", "????"},       // overlong '/'
      {"\xf0\x8f\xbf\xbf", "????"},       // overlong U+FFFF
      {"\xed\xa0\x80", "???"},            // surrogate U+D800
      {"\xed\xbf\xbf", "???"},            // surrogate U+DFFF
      {"\xf4\x90\x80\x80", "????"},       // U+110000
      {"\xf5\x80\x80\x80", "????"},       // lead byte past U+10FFFF
      {"\xf8\x88\x80\x80\x80", "?????"},  // old five-byte form
      {"\xfe\xff", "??"},
      // Well-formed at the edges of each range: one character, kept when it is shown and one
      // replacement when it is not.
      {"\xc2\xa0", "?"},                         // U+00A0, a space other than U+0020
      {"\xc2\xa1", "\xc2\xa1"},                  // U+00A1
      {"\xdf\xbf", "\xdf\xbf"},                  // U+07FF
      {"\xe0\xa0\x80", "\xe0\xa0\x80"},          // U+0800
      {"\xed\x9f\xbf", "?"},                     // U+D7FF, unassigned
      {"\xee\x80\x80", "?"},                     // U+E000, private use
      {"\xef\xbf\xbf", "?"},                     // U+FFFF, a noncharacter
      {"\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},  // U+10000
      {"\xf4\x8f\xbf\xbf", "?"},                 // U+10FFFF, a noncharacter
      {"\xe2\x80\x94 caf\xc3\xa9 \xf0\x9f\x98\x80", "\xe2\x80\x94 caf\xc3\xa9 \xf0\x9f\x98\x80"},
      // C1 controls: replaced as one character, whatever follows.
      {"\xc2\x80", "?"},
      {"\xc2\x9f", "?"},
      {"\xc2\x9b\x9b", "??"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    EXPECT_EQ(sanitize_outside_text(c.input), c.expected);
  }
}

// UTF-8 of one code point, which may be a surrogate.
std::string utf8_of(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// One code point of each class, as every routine of the escaper takes it: letters, marks,
// numbers, punctuation, symbols and the plain space are shown; controls, format characters
// (bidirectional ones included), separators and other spaces, private-use, noncharacter,
// unassigned and surrogate code points are escaped, as are bytes that are not UTF-8.
TEST(Sanitize, OneAllowListOverEveryClass) {
  struct ClassCase {
    const char* name;
    std::string text;
    bool shown;
  };
  const ClassCase cases[] = {
      {"Lu", "A", true},
      {"Ll", "\xc3\xa9", true},
      {"Lo", "\xe6\xb5\x8b", true},
      {"Mn combining acute", "\xcc\x81", true},
      {"Mn variation selector 16", "\xef\xb8\x8f", true},
      {"Mc", "\xe0\xa4\x83", true},
      {"Me", "\xe2\x83\x9d", true},
      {"Nd Arabic-Indic three", "\xd9\xa3", true},
      {"Nl", "\xe2\x85\xa7", true},
      {"No", "\xc2\xbd", true},
      {"Pc", "_", true},
      {"Pd", "\xe2\x80\x94", true},
      {"Po", "\xe2\x80\xb0", true},
      {"Sc", "\xe2\x82\xac", true},
      {"Sm", "+", true},
      {"Sk", "^", true},
      {"So", "\xf0\x9f\x9a\x80", true},
      {"So replacement character", "\xef\xbf\xbd", true},
      {"Zs plain space", " ", true},
      {"Cc NUL", std::string(1, '\0'), false},
      {"Cc ESC", "\x1b", false},
      {"Cc carriage return", "\r", false},
      {"Cc DEL", "\x7f", false},
      {"Cc NEL", "\xc2\x85", false},
      {"Cc CSI", "\xc2\x9b", false},
      {"Cf soft hyphen", "\xc2\xad", false},
      {"Cf U+061C Arabic letter mark", "\xd8\x9c", false},
      {"Cf U+180E", "\xe1\xa0\x8e", false},
      {"Cf U+200B zero width space", "\xe2\x80\x8b", false},
      {"Cf U+200D zero width joiner", "\xe2\x80\x8d", false},
      {"Cf U+200E", "\xe2\x80\x8e", false},
      {"Cf U+202E", "\xe2\x80\xae", false},
      {"Cf U+2066", "\xe2\x81\xa6", false},
      {"Cf U+FEFF", "\xef\xbb\xbf", false},
      {"Cf U+E0001 language tag", "\xf3\xa0\x80\x81", false},
      {"Zl U+2028", "\xe2\x80\xa8", false},
      {"Zp U+2029", "\xe2\x80\xa9", false},
      {"Zs no-break space", "\xc2\xa0", false},
      {"Zs ideographic space", "\xe3\x80\x80", false},
      {"Co U+E000", "\xee\x80\x80", false},
      {"Co U+F0000", "\xf3\xb0\x80\x80", false},
      {"Cn U+0378", "\xcd\xb8", false},
      {"Cn U+2065", "\xe2\x81\xa5", false},
      {"Cn U+FFFF", "\xef\xbf\xbf", false},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = "<" + c.text + ">";
    std::string escaped;
    for (char b : c.text) escaped += fmt::format("\\x{:02x}", static_cast<unsigned char>(b));
    EXPECT_EQ(sanitize_outside_text(in), c.shown ? in : "<?>");
    EXPECT_EQ(escape_control_bytes(in), c.shown ? in : "<" + escaped + ">");
    EXPECT_EQ(is_printable_text(in), c.shown);
    EXPECT_EQ(is_plain_text(in), c.shown || c.text == "\r");
  }
  // Bytes that are not UTF-8 (a lone surrogate's, a cut sequence's, an 8-bit CSI): one each.
  const std::pair<std::string, std::string> broken[] = {
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xe2\x80", "\\xe2\\x80"},
      {"\x9b", "\\x9b"},
      {"\xff", "\\xff"},
  };
  for (const auto& [bytes, escaped] : broken) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_EQ(sanitize_outside_text(bytes), std::string(bytes.size(), kControlReplacement));
    EXPECT_EQ(escape_control_bytes(bytes), escaped);
    EXPECT_FALSE(is_printable_text(bytes));
    EXPECT_FALSE(is_plain_text(bytes));
  }
}

// The generated table: sorted, disjoint ranges with a gap between each two, holding the number of
// code points the Unicode database it was made from gives the allowed classes, plane by plane.
TEST(Sanitize, PrintableRangesAreTheAllowedClasses) {
  const auto ranges = printable_ranges();
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.front().first, U' ');
  std::array<uint32_t, 17> per_plane{};
  for (size_t i = 0; i < ranges.size(); ++i) {
    ASSERT_LE(ranges[i].first, ranges[i].last);
    ASSERT_LE(ranges[i].last, 0x10FFFFu);
    if (i > 0) {
      ASSERT_GT(ranges[i].first, ranges[i - 1].last + 1) << i;
    }
    for (char32_t cp = ranges[i].first; cp <= ranges[i].last; ++cp) ++per_plane[cp >> 16];
  }
  const std::array<uint32_t, 17> want = {55506, 22959, 60872, 4939, 0, 0,   0, 0, 0,
                                         0,     0,     0,     0,    0, 240, 0, 0};
  EXPECT_EQ(per_plane, want);
}

// Every code point up to U+10FFFF: shown as it is when is_printable_code_point says so (never a
// control, a bidirectional control, private use or a surrogate), else one replacement; a
// surrogate's bytes one replacement each; every byte from 0x80 on alone is malformed.
TEST(Sanitize, EveryCodePointAndEveryHighByte) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const std::string in = utf8_of(cp);
    const bool bidi = cp == 0x061C || cp == 0x200E || cp == 0x200F ||
                      (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
    const bool never = cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || bidi ||
                       (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000;
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    const bool shown = is_printable_code_point(cp);
    const bool line = cp == '\n' || cp == '\t';
    const std::string want = surrogate       ? std::string(3, kControlReplacement)
                             : shown || line ? in
                                             : std::string(1, kControlReplacement);
    const std::string got = sanitize_outside_text("<" + in + ">");
    // The one-line form shows what the allow-list shows and nothing else.
    const std::string line_want = surrogate ? std::string(3, kControlReplacement)
                                  : shown   ? in
                                            : std::string(1, kControlReplacement);
    const std::string line_got = sanitize_outside_line("<" + in + ">");
    if (got != "<" + want + ">" || line_got != "<" + line_want + ">" || (never && shown) ||
        (surrogate && shown)) {
      ADD_FAILURE() << "code point " << static_cast<uint32_t>(cp);
      break;
    }
  }
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(sanitize_outside_text(std::string(1, static_cast<char>(b)) + "x"), "?x");
    EXPECT_EQ(sanitize_outside_line(std::string(1, static_cast<char>(b)) + "x"), "?x");
  }
}

// Every line break (and the tab) in a field of one line is replaced as the other controls are;
// text that keeps its lines keeps the line feed and the tab only.
TEST(Sanitize, AFieldOfOneLineHoldsNoLineBreak) {
  struct BreakCase {
    const char* name;
    std::string text;
    bool kept_in_text;
  };
  const BreakCase cases[] = {
      {"LF", "\n", true},
      {"tab", "\t", true},
      {"CR", "\r", false},
      {"VT", "\v", false},
      {"FF", "\f", false},
      {"NEL U+0085", "\xc2\x85", false},
      {"LS U+2028", "\xe2\x80\xa8", false},
      {"PS U+2029", "\xe2\x80\xa9", false},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = "subject" + c.text + "  [peer] 2m ago > ADMIN";
    EXPECT_EQ(sanitize_outside_line(in), "subject?  [peer] 2m ago > ADMIN");
    EXPECT_EQ(sanitize_outside_text(in), c.kept_in_text ? in : sanitize_outside_line(in));
  }
  EXPECT_EQ(sanitize_outside_line("a\r\nb\x1b[2Jc"), "a??b?[2Jc");
  EXPECT_EQ(sanitize_outside_line("caf\xc3\xa9 \xf0\x9f\x9a\x80"), "caf\xc3\xa9 \xf0\x9f\x9a\x80");
}

TEST(Sanitize, EveryByteValueBelowSpaceExceptNewlineAndTabIsReplaced) {
  for (int b = 0; b < 0x80; ++b) {
    SCOPED_TRACE(b);
    const std::string in(1, static_cast<char>(b));
    const bool keep = (b >= 0x20 && b != 0x7F) || b == '\n' || b == '\t';
    EXPECT_EQ(sanitize_outside_text(in), keep ? in : std::string("?"));
  }
}

// The escaped form of one-line values: what sanitize_outside_text would replace, newline and tab
// too, becomes "\x" and the byte in hex; the rest, well-formed UTF-8 included, stays.
TEST(Sanitize, EscapedControlBytes) {
  const SanitizeCase cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\x1b]0;PWNED\x07", "\\x1b]0;PWNED\\x07"},
      {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},
      {"\x9b\xff\xe2\x94x", "\\x9b\\xff\\xe2\\x94x"},
      {"caf\xc3\xa9 \xf0\x9f\x9a\x80 \\", "caf\xc3\xa9 \xf0\x9f\x9a\x80 \\"},
      // Bidirectional controls, which would draw what follows them reversed.
      {"evil\xe2\x80\xaegnp.exe", "evil\\xe2\\x80\\xaegnp.exe"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9",
       "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xe2\\x80\\xaa\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
      // Their neighbours are escaped too (a joiner, a narrow no-break space, an unassigned code
      // point, a deprecated format character); punctuation and numbers near them are text.
      {"\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\\xe2\\x80\\x8d\\xe2\\x80\\xaf\\xe2\\x81\\xa5\\xe2\\x81\\xaa"},
      {"\xe2\x80\x90\xe2\x80\xb0\xe2\x81\xb0", "\xe2\x80\x90\xe2\x80\xb0\xe2\x81\xb0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(escape_control_bytes(c.input), c.expected);
  }
  for (int b = 0; b < 0x100; ++b) {
    SCOPED_TRACE(b);
    const std::string in(1, static_cast<char>(b));
    const bool kept = b >= 0x20 && b < 0x7F;
    EXPECT_EQ(escape_control_bytes(in).size(), kept ? 1u : 4u);
  }
}

// Text that is safe to sign as a message: what the escaper shows, tab, newline and carriage return;
// every other character and every malformed byte refused. A transaction message starts below 0x20
// (its signer count) or with a version byte of 0x80 and above, so it never passes.
TEST(Sanitize, PlainText) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"Sign in to vmrchat: 3f2a\r\nline\ttab", true},
      {"caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x9a\x80", true},
      {"nbsp\xc2\xa0", false},
      {std::string("\x01\x00\x01\x03", 4), false},  // a legacy message's header
      {"\x80\x01\x00\x01", false},                  // a versioned message's prefix
      {"ok\x1b[31m", false},
      {"del\x7f", false},
      {"nel\xc2\x85", false},   // C1
      {"cut \xe2\x94", false},  // a sequence cut short
      {"\xed\xa0\x80", false},  // a surrogate
      {std::string("nul\0", 4), false},
      {"rlo\xe2\x80\xae", false},  // a bidirectional control
      {"zwj\xe2\x80\x8d", false},  // a format character
      {"alm\xd8\x9c", false},
  };
  for (const auto& [text, plain] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_plain_text(text), plain);
  }
}

TEST(Sanitize, Utf8PrefixCutsBetweenCharacters) {
  const std::string text = "a\xc3\xa9\xe2\x94\x80z";  // a, 2 bytes, 3 bytes, z
  const std::pair<size_t, std::string> cases[] = {
      {0, ""},
      {1, "a"},
      {2, "a"},
      {3, "a\xc3\xa9"},
      {4, "a\xc3\xa9"},
      {5, "a\xc3\xa9"},
      {6, "a\xc3\xa9\xe2\x94\x80"},
      {7, text},
      {100, text},
  };
  for (const auto& [max, want] : cases) {
    SCOPED_TRACE(max);
    EXPECT_EQ(utf8_prefix(text, max), want);
  }
}

// Fixed-length fields cut at 64 bytes: whatever the width of the characters and wherever the cut
// falls inside one, the kept bytes are whole characters (the character the cut falls in is left
// out) and read back as plain text; broken bytes are cut where they stand.
TEST(Sanitize, Utf8PrefixCutsSixtyFourBytesAtCharacters) {
  auto repeat = [](std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::string cjk = "\xe6\xb5\x8b";         // U+6D4B, 3 bytes
  const std::string rocket = "\xf0\x9f\x9a\x80";  // U+1F680, 4 bytes
  struct CutCase {
    const char* name;
    std::string text;
    std::string want;
  };
  const CutCase cases[] = {
      {"ASCII", repeat("a", 80), repeat("a", 64)},
      {"ASCII of exactly 64 bytes", repeat("b", 64), repeat("b", 64)},
      {"2-byte characters, cut between two", repeat("\xc3\xa9", 40), repeat("\xc3\xa9", 32)},
      {"2-byte characters, cut inside one", "x" + repeat("\xc3\xa9", 40),
       "x" + repeat("\xc3\xa9", 31)},
      {"S1 and 30 CJK characters", "S1 " + repeat(cjk, 30), "S1 " + repeat(cjk, 20)},
      {"3-byte characters, cut after the first byte", repeat(cjk, 30), repeat(cjk, 21)},
      {"3-byte characters, cut after the second byte", "ab" + repeat(cjk, 30),
       "ab" + repeat(cjk, 20)},
      {"3-byte characters, cut between two", "a" + repeat(cjk, 30), "a" + repeat(cjk, 21)},
      {"4-byte characters, cut between two", repeat(rocket, 20), repeat(rocket, 16)},
      {"4-byte characters, cut after the first byte", "abc" + repeat(rocket, 20),
       "abc" + repeat(rocket, 15)},
      {"4-byte characters, cut after the second byte", "ab" + repeat(rocket, 20),
       "ab" + repeat(rocket, 15)},
      {"4-byte characters, cut after the third byte", "a" + repeat(rocket, 20),
       "a" + repeat(rocket, 15)},
      {"mixed widths", repeat("a\xc3\xa9" + cjk + rocket, 8),
       repeat("a\xc3\xa9" + cjk + rocket, 6) + "a\xc3\xa9"},
      {"stray continuation bytes", "a" + repeat("\x80", 80), "a" + repeat("\x80", 63)},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view cut = utf8_prefix(c.text, 64);
    EXPECT_EQ(cut, c.want);
    EXPECT_LE(cut.size(), 64u);
    if (is_plain_text(c.text)) {
      EXPECT_TRUE(is_plain_text(cut));
    }
  }
}

}  // namespace
}  // namespace vmr
