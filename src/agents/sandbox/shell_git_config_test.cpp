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

std::string kept_of(const Files& files, const std::vector<std::string>& order) {
  return harmless_git_config(order, "/home/u", [&](const std::string& path) {
    const auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
}

TEST(ShellGitConfig, KeepsOnlyTheIdentityAndHarmlessSettings) {
  const std::string kUser = "[user]\n\tname = \"Ann Lee\"\n\temail = ann@example.com\n";
  const struct {
    const char* name;
    Files files;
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
      {"an include of itself stops 10 files deep",
       {{"/home/u/.gitconfig", "[user]\n\tname = loop\n[include]\n\tpath = .gitconfig\n"}},
       "[user]\n\tname = \"loop\"\n"},
      {"XDG's file first, ~/.gitconfig after it",
       {{"/home/u/.config/git/config", kUser + "[init]\n\tdefaultBranch = xdg\n"},
        {"/home/u/.gitconfig", "[init]\n\tdefaultBranch = home\n"}},
       "[user]\n\tname = \"Ann Lee\"\n\temail = \"ann@example.com\"\n[init]\n"
       "\tdefaultbranch = \"home\"\n"},
      {"nothing kept", {{"/home/u/.gitconfig", "[credential]\n\thelper = store\n"}}, ""},
  };
  const std::vector<std::string> order = {"/home/u/.config/git/config", "/home/u/.gitconfig"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kept_of(row.files, order), row.kept);
  }
}

// The files git reads: GIT_CONFIG_GLOBAL alone when it is set, else XDG_CONFIG_HOME's (or
// ~/.config's) and ~/.gitconfig; what comes out is a configuration git reads back as it was.
TEST(ShellGitConfig, ReadsTheFilesGitReads) {
  const std::string home = testing::make_temp_dir();
  testing::make_file(home + "/.gitconfig", "[user]\n\tname = \"Home \\\"Q\\\" \\\\ x\"\n");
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
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", row.xdg);
    testing::ScopedEnv global("GIT_CONFIG_GLOBAL", row.global);
    const std::string kept = shell_git_config(home);
    EXPECT_EQ(kept, row.kept);
    // Read back, it gives itself again.
    testing::make_file(home + "/again/.gitconfig", kept);
    EXPECT_EQ(harmless_git_config(std::vector<std::string>{home + "/again/.gitconfig"}, home,
                                  [&](const std::string& path) {
                                    return std::optional<std::string>(testing::read_file(path));
                                  }),
              kept);
  }
}

}  // namespace
}  // namespace vmr::agent
