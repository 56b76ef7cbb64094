#include "core/shell_word.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/process.hpp"

namespace vmr {
namespace {

// What `sh` makes of `line` as the arguments of printf: each word it reads, bracketed.
std::string words_sh_reads(const std::string& line) {
  const std::vector<std::string> argv = {"sh", "-c", "printf '[%s]' " + line};
  auto run = run_child(argv);
  EXPECT_TRUE(run.has_value());
  if (!run) return {};
  EXPECT_TRUE(run->exited_ok()) << run->err;
  return run->out;
}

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

// A word shown as typed is quoted; one that shown_word hides or escapes is shown so, never raw.
TEST(ShellQuoted, PastedWordsShowNoKeyAndNoControlByte) {
  EXPECT_EQ(pasted_word("/tmp/my key.json"), "'/tmp/my key.json'");
  EXPECT_EQ(pasted_word("true"), "true");
  const std::string escaped = pasted_word("a\x1b[2Jb");
  EXPECT_EQ(escaped.find('\x1b'), std::string::npos) << escaped;
  const std::string hidden = pasted_word("https://u:SECRETPW@rpc.example/x");
  EXPECT_EQ(hidden.find("SECRETPW"), std::string::npos) << hidden;
}

}  // namespace
}  // namespace vmr
