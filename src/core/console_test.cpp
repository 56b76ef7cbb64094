/*
 * Checks the console routines by their exact bytes, mostly through tables of cases that each run
 * in a loop under their own trace name. Input tests put a pipe in the place of standard input and
 * call read_stdin_line repeatedly, because what one call leaves unread is part of what is tested.
 * Output tests collect text in a string, either through a Writer or through set_stderr_capture,
 * which is switched on before the calls and off again before the result is compared.
 */
#include "core/console.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/piped_stdin.hpp"

namespace vmr {
namespace {

using testing::PipedStdin;

// One input and the calls made on it: reads[i] and ends[i] describe the same call, so the two
// vectors must have equal length.
struct ReadCase {
  const char* name;
  std::string input;
  size_t buffer_size;
  std::vector<std::optional<std::string>> reads;  // results of successive calls
  std::vector<LineEnd> ends;                      // and what ended each of them
};

TEST(ReadStdinLine, ReadsTrimmedLinesThroughAPipe) {
  using enum LineEnd;
  // The last two cases use a buffer of 8. "0123456789abc" comes back as "01234567" with Full, then
  // "89abc" with Newline. A line of exactly 8 bytes also ends with Full, so its newline is left
  // over and the next call returns nothing with Newline.
  const ReadCase cases[] = {
      {"trims spaces tabs and carriage returns",
       "  abc\t\r\n",
       64,
       {"abc", std::nullopt},
       {Newline, EndOfInput}},
      {"an empty line is told from end of input",
       "\n",
       64,
       {std::nullopt, std::nullopt},
       {Newline, EndOfInput}},
      {"end of input at once", "", 64, {std::nullopt, std::nullopt}, {EndOfInput, EndOfInput}},
      {"blank line is present but empty", "   \n", 64, {"", std::nullopt}, {Newline, EndOfInput}},
      {"last line without newline",
       "first\nlast",
       64,
       {"first", "last", std::nullopt},
       {Newline, EndOfInput, EndOfInput}},
      {"successive prompts keep their order",
       "a\n\nb c \n",
       64,
       {"a", std::nullopt, "b c", std::nullopt},
       {Newline, Newline, Newline, EndOfInput}},
      {"a long line is cut and its rest stays unread",
       "0123456789abc\nnext\n",
       8,
       {"01234567", "89abc", "next", std::nullopt},
       {Full, Newline, Newline, EndOfInput}},
      {"a line that just fills the buffer, then its newline",
       "01234567\n",
       8,
       {"01234567", std::nullopt, std::nullopt},
       {Full, Newline, EndOfInput}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops here on a mistyped case, before the loop below could index past the end of `ends`.
    ASSERT_EQ(c.reads.size(), c.ends.size());
    PipedStdin in(c.input);
    std::vector<char> buf(c.buffer_size);
    for (size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE(i);
      // Set anew for each call, so that a result left by the previous call cannot pass for this
      // one.
      LineEnd end = LineEnd::Full;
      auto got = read_stdin_line(buf, &end);
      // Must be an ASSERT: when the two disagree, the comparison below would dereference an empty
      // optional.
      ASSERT_EQ(got.has_value(), c.reads[i].has_value());
      if (got) {
        EXPECT_EQ(*got, *c.reads[i]);
      }
      EXPECT_EQ(end, c.ends[i]);
    }
  }
}

// Callers that do not ask how a read ended see what they always saw.
TEST(ReadStdinLine, WithoutTheEndAnEmptyLineAndEndOfInputLookAlike) {
  // Three calls meet "x", then the empty line, then end of input; the last two give the same
  // nullopt.
  PipedStdin in("x\n\n");
  std::array<char, 16> buf;
  EXPECT_EQ(read_stdin_line(buf), "x");
  EXPECT_EQ(read_stdin_line(buf), std::nullopt);
  EXPECT_EQ(read_stdin_line(buf), std::nullopt);
}

// A standard input that cannot be read (here the write end of a pipe) is a read error on every
// call, not end of input, so an interactive loop can stop instead of spinning.
TEST(ReadStdinLine, AnUnreadableInputIsAReadError) {
  // Keeps the real standard input so that it can be put back once both calls are made.
  const int saved = ::dup(STDIN_FILENO);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::dup2(fds[1], STDIN_FILENO);
  std::array<char, 16> buf;
  // Both start as Full, so a ReadError found below can only have been stored by the calls.
  LineEnd first = LineEnd::Full, second = LineEnd::Full;
  auto a = read_stdin_line(buf, &first);
  auto b = read_stdin_line(buf, &second);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(fds[0]);
  ::close(fds[1]);
  // Compared after standard input is restored and the pipe closed, so the checks run with the
  // process back in its usual state.
  EXPECT_EQ(a, std::nullopt);
  EXPECT_EQ(b, std::nullopt);
  EXPECT_EQ(first, LineEnd::ReadError);
  EXPECT_EQ(second, LineEnd::ReadError);
}

// `run` receives the Writer from the loop, so each case names just the helper and its arguments.
struct WriteCase {
  const char* name;
  std::function<Result<void>(Writer&)> run;
  std::string expected;
};

TEST(ConsoleWrite, HelpersWriteTheirExactBytes) {
  // The amount lines fix the rounding to six decimals: 0.0000009 becomes 0.000001, while
  // 0.0000005, at the halfway mark, gives 0.000000. The largest uint64_t as raw shows that it does
  // not pass through a double, which would lose its last digits.
  const WriteCase cases[] = {
      {"newline", [](Writer& w) { return write_newline(w); }, "\n"},
      {"space", [](Writer& w) { return write_space(w); }, " "},
      {"space and text", [](Writer& w) { return write_space_and_text(w, "SOL"); }, " SOL"},
      {"amount line", [](Writer& w) { return write_amount_line(w, "Amount", 1.5, 1500000000); },
       "  Amount: 1.500000 (1500000000 raw)\n"},
      {"amount line rounds to six places",
       [](Writer& w) { return write_amount_line(w, "Out", 0.0000009, 18446744073709551615u); },
       "  Out: 0.000001 (18446744073709551615 raw)\n"},
      {"amount line of a symbol",
       [](Writer& w) { return write_amount_line(w, "SOL", 1.5, 1'500'000'000); },
       "  SOL: 1.500000 (1500000000 raw)\n"},
      {"amount line, rounding",
       [](Writer& w) { return write_amount_line(w, "token1", 0.0000005, 0); },
       "  token1: 0.000000 (0 raw)\n"},
      {"invalid pool", [](Writer& w) { return write_invalid_pool_address(w, "xyz"); },
       "Invalid pool address: xyz"},
      {"invalid wallet", [](Writer& w) { return write_invalid_wallet_address(w, "q"); },
       "Invalid wallet address: q"},
      {"quoted, no escaping", [](Writer& w) { return write_quoted_text(w, "a\"b\\"); },
       "\"a\"b\\\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    StringWriter w(out);
    ASSERT_TRUE(c.run(w).has_value());
    EXPECT_EQ(out, c.expected);
  }
}

TEST(ConsoleWrite, FixedBufferReportsTheFirstFailedWrite) {
  // The prefix "Invalid pool address: " has 22 characters, so with "ab" the message fills these 24
  // bytes to the last one.
  std::array<char, 24> buf{};
  FixedBufferWriter w(buf);
  ASSERT_TRUE(write_invalid_pool_address(w, "ab").has_value());  // 24 bytes exactly
  EXPECT_EQ(w.text(), "Invalid pool address: ab");
  // A 25th byte is refused, and the text already in the buffer stays as it was.
  EXPECT_EQ(write_space(w).error(), Error::NoSpaceLeft);
  EXPECT_EQ(w.text(), "Invalid pool address: ab");
}

struct PrintCase {
  const char* name;
  std::function<void()> call;
  std::string expected;
};

// A labelled field pads its label to the block's width, whatever the value's length.
TEST(ConsolePrint, FieldsLineUpTheirValues) {
  // Captured by reference in one of the cases, so it has to outlive the loop that calls them.
  const std::string long_text(100, 'k');
  // Widths count the label: "Amount:" has 7 characters, so width 11 leaves four blanks. The
  // 64-byte line is 6 for the padded label, 57 for the value and 1 for the newline. The uint8_t
  // case goes to the uint64_t overload and must print 255 as a number, not as a character.
  const PrintCase cases[] = {
      {"text field",
       [] { print_field("Pool:", 15, "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU"); },
       "Pool:          7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU\n"},
      {"text field, empty value", [] { print_field("Pool:", 9, ""); }, "Pool:    \n"},
      {"text field longer than a small buffer", [&] { print_field("Pool:", 6, long_text); },
       "Pool: " + long_text + "\n"},
      {"line of exactly 64 bytes", [] { print_field("Pool:", 6, std::string(57, 'a')); },
       "Pool: " + std::string(57, 'a') + "\n"},
      {"line of 65 bytes", [] { print_field("Pool:", 6, std::string(58, 'a')); },
       "Pool: " + std::string(58, 'a') + "\n"},
      {"label as wide as the block", [] { print_field("Wallet:", 7, "W"); }, "Wallet:W\n"},
      {"label wider than the block", [] { print_field("Wallet:", 3, "W"); }, "Wallet:W\n"},
      {"indented field", [] { print_field("       Pool authority:", 23, "A"); },
       "       Pool authority: A\n"},
      {"u64 field, largest value",
       [] { print_field("Compute units:", 15, std::numeric_limits<uint64_t>::max()); },
       "Compute units: 18446744073709551615\n"},
      {"u64 field, zero", [] { print_field("Amount:", 11, uint64_t{0}); }, "Amount:    0\n"},
      {"u8 value", [] { print_field("  Bump:", 12, uint8_t{255}); }, "  Bump:     255\n"},
      {"dry-run line", [] { print_field("Mode:", 10, "DRY RUN"); }, "Mode:     DRY RUN\n"},
      {"preview end under a dry run", [] { print_preview_end(true, 6); }, "Mode: DRY RUN\n\n"},
      {"preview end", [] { print_preview_end(false, 6); }, "\n"},
      {"filled template",
       [] {
         // The value of {y} is itself "{x}" and must come out unreplaced, and {z}, which has no
         // placeholder, is kept.
         print_filled("a {x} b {y} {x} {z}\n", {{"{x}", "1"}, {"{y}", "{x}"}});
       },
       "a 1 b {x} 1 {z}\n"},
      {"error template", [] { print_with_error("E: {error}!\n", Error::FileNotFound); },
       "E: error.FileNotFound!\n"},
      {"unknown option", [] { print_unknown_option("--bogus"); }, "Unknown option: --bogus\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string captured;
    set_stderr_capture(&captured);
    c.call();
    // Ends the capture while `captured` still exists; it is destroyed at the end of this turn of
    // the loop.
    set_stderr_capture(nullptr);
    EXPECT_EQ(captured, c.expected);
  }
}

TEST(ConsolePrint, PrintersWriteToStandardError) {
  // One string collects all the calls, so the expected text also checks their order and that
  // print_text adds no newline: "a" runs straight into "line".
  std::string captured;
  set_stderr_capture(&captured);
  print_text("a");
  print_line("line");
  print_three_spaces();
  print_newline();
  {
    // The inner braces end this writer's life before the capture is switched off. It also shows a
    // Writer helper reaching standard error.
    LockedStderrWriter w;
    (void)write_quoted_text(w, "q");
  }
  set_stderr_capture(nullptr);
  EXPECT_EQ(captured, "aline\n   \n\"q\"");
}

}  // namespace
}  // namespace vmr
