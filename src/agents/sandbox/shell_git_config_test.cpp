// The git configuration the sandbox writes from the user's: git's syntax read as git reads it,
// only the identity and the harmless core settings kept, includes followed where they stand.
#include "agents/sandbox/shell_git_config.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::agent {
namespace {

// The user's files, by absolute path.
using Files = std::map<std::string, std::string>;

// Runs harmless_git_config over an in-memory map, with /home/u as the home folder. A path that is
// not in the map gives none, as an unreadable file does, so a row lists just the files it needs.
// No refusal is asked for here, so a row whose include is refused shows it by its kept text alone.
std::string kept_of(const Files& files, const std::vector<std::string>& order) {
  return harmless_git_config(order, "/home/u", [&](const std::string& path) {
    const auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
}

// Each row compares the whole written text, so a setting that slips through fails as surely as one
// that is lost. Values which must not come out carry the marker SECRET, so that a failure shows at
// once what leaked.
TEST(ShellGitConfig, KeepsOnlyTheIdentityAndHarmlessSettings) {
  // The email is unquoted here but quoted in the expected texts: config_value puts quotes around
  // every value it writes, whether or not the source had them.
  const std::string kUser = "[user]\n\tname = \"Ann Lee\"\n\temail = ann@example.com\n";
  // A subsection makes a different full name: [core "x"] with autocrlf is read as core.x.autocrlf
  // and [user.extra] with name as user.extra.name, neither of which is on the list. In the row of
  // quotes and blanks, blanks inside a value stay (two before "trailing", three after it), while
  // those before a comment or the line's end are dropped, because read_value appends counted
  // blanks only when another character follows.
  const struct {
    const char* name;
    Files files;
    // Sections come out in the order of the kept list (user, init, core), not in that of the
    // source, and names in lower case. A name without a value, such as fileMode, is written as a
    // bare name again, which git reads as true.
    std::string kept;
  } rows[] = {
      {"the identity, the first branch and a harmless core setting",
       {{"/home/u/.gitconfig",
         "# mine\n[user]\n  name = Ann Lee ; who\n  email = ann@example.com\n[init]\n"
         "\tdefaultBranch = trunk\n[core]\n\tautocrlf = input\n\tfileMode\n"}},
       "[user]\n\tname = \"Ann Lee\"\n\temail = \"ann@example.com\"\n[init]\n"
       "\tdefaultbranch = \"trunk\"\n[core]\n\tautocrlf = \"input\"\n\tfilemode\n"},
      {"credentials, rewrites, headers, passwords and programs left out",
       {{"/home/u/.gitconfig",
         kUser +
             "[credential]\n\thelper = \"!f() { echo password=SECRET-helper; }; f\"\n"
             "[credential \"https://github.com\"]\n\thelper = store\n"
             "[url \"https://SECRET-url@github.com/\"]\n\tinsteadOf = https://github.com/\n"
             "[http]\n\textraHeader = Authorization: Bearer SECRET-header\n"
             "[http \"https://git.example/\"]\n\textraHeader = SECRET-header2\n"
             "[sendemail]\n\tsmtpPass = SECRET-smtp\n"
             "[core]\n\tsshCommand = ssh -i SECRET-ssh\n\taskPass = /bin/SECRET-askpass\n"
             "\thooksPath = /SECRET-hooks\n\tfsmonitor = /SECRET-monitor\n"
             "\teditor = SECRET-editor\n\tpager = SECRET-pager\n\tgitProxy = SECRET-proxy\n"
             "\texcludesFile = ~/SECRET-excludes\n"
             "[alias]\n\tst = !cat SECRET-alias\n[user \"SECRET-sub\"]\n\tname = SECRET-subname\n"
             "[core \"x\"]\n\tautocrlf = SECRET-subsection\n"}},
       "[user]\n\tname = \"Ann Lee\"\n\temail = \"ann@example.com\"\n"},
      {"the last value wins, names in any letter case, the old [section.sub] form",
       {{"/home/u/.gitconfig",
         "[USER]\n\tNAME = first\n[User]\n\tName = second\n[user.extra]\n\tname = SECRET-old\n"}},
       "[user]\n\tname = \"second\"\n"},
      {"quotes, escapes, continued lines and inner blanks read as git reads them",
       {{"/home/u/.gitconfig",
         "[user]\n\tname = \"A \\\"B\\\"\\\\C\" # comment\n\temail = a\\\n@b.example  \n"
         "\tname2 = x\n[core]\n\twhitespace = \"tab\\tin ; here\"  trailing   words\r\n"}},
       "[user]\n\tname = \"A \\\"B\\\"\\\\C\"\n\temail = \"a@b.example\"\n[core]\n"
       "\twhitespace = \"tab\\tin ; here  trailing   words\"\n"},
      {"what follows a line git refuses is not read",
       {{"/home/u/.gitconfig",
         kUser + "[core]\n\tabbrev = 12\n\tbad line\n[user]\n\tname = late\n"}},
       "[user]\n\tname = \"Ann Lee\"\n\temail = \"ann@example.com\"\n[core]\n\tabbrev = \"12\"\n"},
      {"an include read where it stands, relative and from the home folder; includeIf not",
       {{"/home/u/.gitconfig",
         "[user]\n\tname = before\n[include]\n\tpath = conf/id.inc\n[user]\n\temail = after@x\n"
         "[includeIf \"gitdir:~/work/\"]\n\tpath = ~/work.inc\n"},
        {"/home/u/conf/id.inc",
         "[user]\n\tname = included\n\temail = SECRET-overridden\n[include]\n\tpath = ~/deep.inc\n"
         "[credential]\n\thelper = SECRET-included-helper\n"},
        {"/home/u/deep.inc", "[init]\n\tdefaultBranch = deep\n"},
        {"/home/u/work.inc", "[user]\n\tname = SECRET-conditional\n"}},
       "[user]\n\tname = \"included\"\n\temail = \"after@x\"\n[init]\n\tdefaultbranch = "
       "\"deep\"\n"},
      {"an include of itself is refused, the identity read before it kept",
       {{"/home/u/.gitconfig", "[user]\n\tname = loop\n[include]\n\tpath = .gitconfig\n"}},
       "[user]\n\tname = \"loop\"\n"},
      {"XDG's file first, ~/.gitconfig after it",
       {{"/home/u/.config/git/config", kUser + "[init]\n\tdefaultBranch = xdg\n"},
        {"/home/u/.gitconfig", "[init]\n\tdefaultBranch = home\n"}},
       "[user]\n\tname = \"Ann Lee\"\n\temail = \"ann@example.com\"\n[init]\n"
       "\tdefaultbranch = \"home\"\n"},
      {"nothing kept", {{"/home/u/.gitconfig", "[credential]\n\thelper = store\n"}}, ""},
  };
  // The order decides which value wins: with defaultBranch xdg in the first file and home in the
  // second, the later assignment leaves home. Rows without the first file also show that an
  // unreadable one does not stop the reading of the next.
  const std::vector<std::string> order = {"/home/u/.config/git/config", "/home/u/.gitconfig"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kept_of(row.files, order), row.kept);
  }
}

// Includes are counted as git counts them: ten deep are read, an eleventh (as every cycle comes
// to) stops the reading with git's refusal, keeping only the identity read before it; a file
// that cannot be read is passed over at any depth. Each file is read once, however often it is
// included, so that a file including itself many times costs no more than one that does not.
TEST(ShellGitConfig, AnIncludeCycleOrDepthIsRefusedAsGitRefusesIt) {
  // The number is spelled out rather than taken from the code, so a change of the include limit
  // fails here. Between the two pieces each row puts the file refused and the file that includes
  // it.
  const std::string refused = "exceeded maximum include depth (10) while including ";
  const std::string circular = "; this might be due to circular includes";
  // A chain of includes, .gitconfig including d1.inc, d1.inc d2.inc, ... down to d<last>.inc,
  // which sets the first branch; `more` is what .gitconfig holds before its include.
  const auto chain = [](int last, const std::string& more) {
    // The file .gitconfig is read at depth 0 and d1.inc at depth 1, so d10.inc stands at depth 10,
    // the last one allowed, and d11.inc at depth 11 is refused.
    Files files = {{"/home/u/.gitconfig", more + "[include]\n\tpath = d1.inc\n"}};
    for (int i = 1; i <= last; ++i) {
      // The last file sets the branch before it includes a missing one. With a last of 10,
      // missing.inc would be at depth 11, yet no refusal comes, because include() looks whether
      // the file can be read before it checks the depth. With a last of 11, d11.inc is refused
      // before its text is parsed, so its branch never appears.
      files["/home/u/d" + std::to_string(i) + ".inc"] =
          i < last ? "[include]\n\tpath = d" + std::to_string(i + 1) + ".inc\n"
                   : "[init]\n\tdefaultBranch = deep\n[include]\n\tpath = missing.inc\n";
    }
    return files;
  };
  // The name and autocrlf stand before the includes and the email after them. The first include
  // descends until the refusal, so no level gets as far as the email.
  std::string self_four = "[user]\n\tname = Ann\n[core]\n\tautocrlf = input\n[include]\n";
  // Four includes at each of ten levels would branch about a million times (4 to the power 10) if
  // the reading went on. Once the refusal is set, every visitor on the way back returns at once,
  // so the other three are not followed.
  for (int i = 0; i < 4; ++i) self_four += "\tpath = .gitconfig\n";
  self_four += "[user]\n\temail = after@example.com\n";
  // In the cycle of two files a.inc falls on odd depths and b.inc on even ones, so depth 11 is
  // a.inc, included from b.inc. The email from b.inc was already read at depth 2 and stays; the
  // branch from a.inc is erased, and the name "after" comes too late.
  const struct {
    const char* name;
    Files files;
    std::string kept;
    std::string refusal;  // empty: none
  } rows[] = {
      {"ten deep, and a missing file below", chain(10, "[core]\n\tautocrlf = input\n"),
       "[init]\n\tdefaultbranch = \"deep\"\n[core]\n\tautocrlf = \"input\"\n", ""},
      {"eleven deep", chain(11, "[user]\n\tname = Ann\n[core]\n\tautocrlf = input\n"),
       "[user]\n\tname = \"Ann\"\n", refused + "/home/u/d11.inc from /home/u/d10.inc" + circular},
      {"a file including itself four times",
       {{"/home/u/.gitconfig", self_four}},
       "[user]\n\tname = \"Ann\"\n",
       refused + "/home/u/.gitconfig from /home/u/.gitconfig" + circular},
      {"a cycle of two files, the identity read on the way",
       {{"/home/u/.gitconfig",
         "[user]\n\tname = Ann\n[include]\n\tpath = a.inc\n[user]\n\tname = after\n"},
        {"/home/u/a.inc", "[init]\n\tdefaultBranch = a\n[include]\n\tpath = b.inc\n"},
        {"/home/u/b.inc", "[user]\n\temail = b@example.com\n[include]\n\tpath = a.inc\n"}},
       "[user]\n\tname = \"Ann\"\n\temail = \"b@example.com\"\n",
       refused + "/home/u/a.inc from /home/u/b.inc" + circular},
      {"no identity before the refusal",
       {{"/home/u/.gitconfig", "[include]\n\tpath = .gitconfig\n[user]\n\tname = late\n"}},
       "",
       refused + "/home/u/.gitconfig from /home/u/.gitconfig" + circular},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Counts the calls to the reader by path, including those for files that are not there:
    // KeptReader remembers a none as well as a text.
    std::map<std::string, int> reads;
    // Stays empty unless the reading is refused, since harmless_git_config writes to it only then.
    std::string refusal;
    const std::string kept = harmless_git_config(
        std::vector<std::string>{"/home/u/.config/git/config", "/home/u/.gitconfig"}, "/home/u",
        [&](const std::string& path) {
          ++reads[path];
          const auto it = row.files.find(path);
          return it == row.files.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        &refusal);
    EXPECT_EQ(kept, row.kept);
    EXPECT_EQ(refusal, row.refusal);
    for (const auto& [path, count] : reads) EXPECT_EQ(count, 1) << path;
  }
}

// The files git reads: GIT_CONFIG_GLOBAL alone when it is set, else XDG_CONFIG_HOME's (or
// ~/.config's) and ~/.gitconfig; what comes out is a configuration git reads back as it was.
TEST(ShellGitConfig, ReadsTheFilesGitReads) {
  // A real folder is needed, because shell_git_config reads through read_git_config_file and not
  // through a reader given by the test.
  const std::string home = testing::make_temp_dir();
  testing::make_file(home + "/.gitconfig", "[user]\n\tname = \"Home \\\"Q\\\" \\\\ x\"\n");
  // The three files that set an email or a branch hold different values, so the kept text tells
  // which of them were read.
  testing::make_file(home + "/.config/git/config", "[user]\n\temail = xdg@example.com\n");
  testing::make_file(home + "/xdg/git/config", "[user]\n\temail = moved@example.com\n");
  testing::make_file(home + "/global", "[init]\n\tdefaultBranch = global\n");
  const struct {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> global;
    std::string kept;
  } rows[] = {
      {"the home folder's", std::nullopt, std::nullopt,
       "[user]\n\tname = \"Home \\\"Q\\\" \\\\ x\"\n\temail = \"xdg@example.com\"\n"},
      {"XDG_CONFIG_HOME's", home + "/xdg", std::nullopt,
       "[user]\n\tname = \"Home \\\"Q\\\" \\\\ x\"\n\temail = \"moved@example.com\"\n"},
      {"GIT_CONFIG_GLOBAL alone", std::nullopt, home + "/global",
       "[init]\n\tdefaultbranch = \"global\"\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both variables are set for each row, as values from the tester's own environment would
    // change which files are read. A GIT_CONFIG_GLOBAL that is set but empty is not the same as an
    // unset one: it names no file at all, and the home folder's files are then passed over.
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", row.xdg);
    testing::ScopedEnv global("GIT_CONFIG_GLOBAL", row.global);
    const std::string kept = shell_git_config(home);
    EXPECT_EQ(kept, row.kept);
    // Read back, it gives itself again.
    testing::make_file(home + "/again/.gitconfig", kept);
    // Names the written file directly, so the variables still in force for the row have no say in
    // what is read back. The name with quotes and a backslash shows that config_value and
    // read_value undo each other.
    EXPECT_EQ(harmless_git_config(std::vector<std::string>{home + "/again/.gitconfig"}, home,
                                  [&](const std::string& path) {
                                    return std::optional<std::string>(testing::read_file(path));
                                  }),
              kept);
  }
}

}  // namespace
}  // namespace vmr::agent
