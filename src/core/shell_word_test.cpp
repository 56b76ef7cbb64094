#include "core/shell_word.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/process.hpp"

namespace vmr {
namespace {

// What `sh` prints running `script`.
std::string sh_prints(const std::string& script) {
  const std::vector<std::string> argv = {"sh", "-c", script};
  auto run = run_child(argv);
  EXPECT_TRUE(run.has_value());
  if (!run) return {};
  EXPECT_TRUE(run->exited_ok()) << run->err;
  return run->out;
}

// What `sh` makes of `line` as the arguments of printf: each word it reads, bracketed.
std::string words_sh_reads(const std::string& line) { return sh_prints("printf '[%s]' " + line); }

// Every word comes back from a POSIX shell as the one word it is, whatever it holds: what the
// shell would split, expand, glob or take as a redirection or another command.
TEST(ShellQuoted, EveryWordIsReadBackWhole) {
  struct Case {
    std::string word;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"/home/u/.config/solana/id.json", "/home/u/.config/solana/id.json"},
      {"./-user.json", "./-user.json"},
      {"https://rpc.example:8899/v2", "https://rpc.example:8899/v2"},
      {"a=b,c+d@e%f", "a=b,c+d@e%f"},
      {"/tmp/my key.json", "'/tmp/my key.json'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"$HOME", "'$HOME'"},
      {"`id`", "'`id`'"},
      {"$(id)", "'$(id)'"},
      {"a;b", "'a;b'"},
      {"a|b&c", "'a|b&c'"},
      {"<in >out", "'<in >out'"},
      {"*.json", "'*.json'"},
      {"~/k.json", "'~/k.json'"},
      {"=cmd", "'=cmd'"},
      {"!abc:host", "'!abc:host'"},
      {"tab\there", "'tab\there'"},
      {"back\\slash", "'back\\slash'"},
      {"\"double\"", "'\"double\"'"},
      {"ünïcode", "'ünïcode'"},
      {"", "''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string quoted = shell_quoted(c.word);
    EXPECT_EQ(quoted, c.quoted);
    EXPECT_EQ(words_sh_reads(quoted + " " + shell_quoted("next")), "[" + c.word + "][next]");
  }
}

// A word shown as typed is quoted. One that holds a tab, a line break or another character the
// terminal must not get raw is written in printable ASCII that a POSIX shell reads back whole, the
// word first of its line or after others; one that holds a key or an address part that is not
// shown, or ends with a line feed (which the shell's "$(...)" drops), is not written at all, and
// the note says why without showing the key or a raw control.
TEST(ShellQuoted, PastedWordsReadBackWholeOrAreNotOffered) {
  EXPECT_EQ(pasted_word("/tmp/my key.json"), "'/tmp/my key.json'");
  EXPECT_EQ(pasted_word("true"), "true");
  EXPECT_EQ(pasted_word("tab\tx.json"), "\"$(printf '%b' 'tab\\0011x.json')\"");
  const std::vector<std::string> whole = {
      "tab\tx.json",
      "line\nfeed.json",
      "\n\nx",
      "a\x1b[2Jb",
      "cr\r",
      "-dash\t",
      "it's\t\\n%s",
      "\xe2\x80\xae"
      "gpj.exe",
      "not utf-8 \xff\t",
      "\t$(id) `id` ;|&*~",
  };
  for (const std::string& word : whole) {
    SCOPED_TRACE(word);
    const auto pasted = pasted_word(word);
    ASSERT_TRUE(pasted.has_value());
    for (char c : *pasted) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << *pasted;
    }
    EXPECT_EQ(words_sh_reads(*pasted + " " + shell_quoted("next")), "[" + word + "][next]");
    EXPECT_EQ(sh_prints("export V=" + *pasted + "; printf '[%s]' \"$V\""), "[" + word + "]");
  }
  struct Unpasted {
    std::string word;
    std::string why;
  };
  const std::vector<Unpasted> unpasted = {
      {"ends.json\n",
       "  (<path> is 'ends.json\\x0a': not written here to paste, as it ends with a "
       "line break, which the shell would drop)\n"},
      {"velmor_sk_SECRET\t1",
       "  (<path> is '<a key: not shown>': not written here to paste, as it holds a key)\n"},
      {"https://u:SECRETPW@rpc.example/x",
       "  (<path> is 'https://***@rpc.example/x': not written here to paste, as part of it is not "
       "shown)\n"},
  };
  for (const Unpasted& u : unpasted) {
    SCOPED_TRACE(u.word);
    EXPECT_FALSE(pasted_word(u.word).has_value());
    std::string notes;
    EXPECT_EQ(pasted_word_or(u.word, "<path>", notes), "<path>");
    EXPECT_EQ(notes, u.why);
  }
  std::string notes;
  EXPECT_EQ(pasted_word_or("a b", "<path>", notes), "'a b'");
  EXPECT_EQ(notes, "");
}

}  // namespace
}  // namespace vmr
