/*
 * Exercises the dispatcher on a three-row table whose handlers either record their input or
 * refuse. The recording handler leaves its words and the context's address in globals, which the
 * dispatch test resets before each case and compares afterwards. Captured standard error shows
 * what was printed: nothing for a matched word, the usage text for help, and a message, the usage
 * and a suggestion for an unknown word.
 */
#include "core/command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/captured_stderr.hpp"

namespace vmr {
namespace {

std::vector<std::string> g_received;
const Context* g_received_context = nullptr;

// Copies the words into owned strings but keeps only the context's address, so a test can tell
// that the same object was passed on and not a copy.
CommandResult record(const Context& ctx, Args words) {
  g_received.assign(words.begin(), words.end());
  g_received_context = &ctx;
  return {};
}

CommandResult refuse(const Context&, Args) { return fail(Error::NotAuthority); }

// A context whose configuration did not resolve: the table hands it on without looking at it.
const Context kContext{fail(Error::Overflow)};

const Subcommand kRows[] = {
    {.words = {"one", "1"},
     .handler = record,
     .section = "FIRST:\n",
     .usage = "    one   First\n\n"},
    {.words = {"two"}, .handler = refuse, .usage = "    two   Second\n"},
    {.words = {"three"}, .handler = record, .section = "LATER:\n", .usage = "    three Third\n"},
};
const SubcommandTable kTable{"demo", kRows, "USAGE:\n", "END\n"};
// Written out in full instead of being built from kTable, so a change in the order or spacing of
// the parts fails the comparison.
constexpr std::string_view kUsage =
    "USAGE:\nFIRST:\n    one   First\n\n    two   Second\nLATER:\n    three Third\nEND\n";

TEST(SubcommandTable, UsageFollowsTheRows) { EXPECT_EQ(subcommand_usage_text(kTable), kUsage); }

TEST(SubcommandTable, HandlersGetTheContextAndTheWordsAfterTheirWord) {
  struct Case {
    std::vector<std::string_view> args;
    std::vector<std::string> received;
  };
  const Case cases[] = {
      {{"one"}, {}},
      {{"1", "a", "b"}, {"a", "b"}},
      {{"three", "--x", ""}, {"--x", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    // The stale entry proves that the empty list expected for "one" was put there by the handler.
    g_received = {"stale"};
    g_received_context = nullptr;
    testing::CapturedStderr err;
    EXPECT_TRUE(run_subcommand(kContext, c.args, kTable).has_value());
    EXPECT_EQ(g_received, c.received);
    EXPECT_EQ(g_received_context, &kContext);
    EXPECT_EQ(err.text, "");
  }
  // A handler's own error must come back through the dispatcher unchanged.
  const std::string_view refused[] = {"two", "x"};
  EXPECT_EQ(run_subcommand(kContext, refused, kTable).error(), Error::NotAuthority);
}

TEST(SubcommandTable, FindSubcommandByAnyOfItsWords) {
  EXPECT_EQ(find_subcommand(kTable, "one"), &kRows[0]);
  EXPECT_EQ(find_subcommand(kTable, "1"), &kRows[0]);
  EXPECT_EQ(find_subcommand(kTable, "three"), &kRows[2]);
  // Unused word slots are empty, and match nothing; neither do help words or other cases.
  for (std::string_view word : {"", "One", "help", "--help", "four"}) {
    EXPECT_EQ(find_subcommand(kTable, word), nullptr) << word;
  }
}

TEST(SubcommandTable, HelpAndUnknownWords) {
  for (std::vector<std::string_view> args :
       {std::vector<std::string_view>{}, {"help"}, {"--help", "one"}}) {
    testing::CapturedStderr err;
    EXPECT_TRUE(run_subcommand(kContext, args, kTable).has_value());
    EXPECT_EQ(err.text, kUsage);
  }
  // The second word would match a row, but only the first is looked up, and "One" fails because
  // matching is case-sensitive.
  const std::string_view unknown[] = {"One", "one"};
  testing::CapturedStderr err;
  EXPECT_EQ(run_subcommand(kContext, unknown, kTable).error(), Error::InvalidArgument);
  EXPECT_EQ(err.text, "Unknown demo subcommand: One\n" + std::string(kUsage) +
                          "Did you mean 'vmr demo one'?\n");
}

}  // namespace
}  // namespace vmr
