// Which program vmr starts for a name, and what its children are told of where programs and
// libraries are: absolute PATH entries only, never a place of the live choice, and no secret
// setting in a child's environment.
#include "core/program_choice.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "support/scoped_env.hpp"
#include "support/secret_settings_env.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

namespace fs = std::filesystem;

// Moves into `dir` for the scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  fs::path old_;
};

// A program named "tool" in each of the folders `dirs` of `root` (made), saying where it is.
void plant_tools(const std::string& root, const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    fs::create_directories(root + "/" + dir);
    testing::write_script(root + "/" + dir + "/tool", "echo " + dir + "\n");
  }
}

// Only an absolute entry of PATH is searched: an empty one, "." and another relative one are
// passed over, whatever the current folder holds; a name with "/" is the caller's own.
TEST(FindProgram, OnlyAbsoluteEntriesOfPathAreSearched) {
  const std::string root = fs::canonical(testing::make_temp_dir()).string();
  plant_tools(root, {".", "rel", "node_modules/.bin", "abs"});
  const ScopedCwd cwd(root);
  const struct {
    const char* name;
    std::string path;
    std::string found;  // empty: FileNotFound
  } rows[] = {
      {"an empty entry first", ":" + root + "/abs", root + "/abs/tool"},
      {"an empty entry last", root + "/nowhere:", ""},
      {"dot", ".:" + root + "/abs", root + "/abs/tool"},
      {"dot alone", ".", ""},
      {"a relative entry", "rel:node_modules/.bin", ""},
      {"a relative entry before an absolute one", "node_modules/.bin:" + root + "/abs",
       root + "/abs/tool"},
      {"an absolute entry", root + "/rel", root + "/rel/tool"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const testing::ScopedEnv path("PATH", row.path);
    const auto found = find_program("tool");
    if (row.found.empty()) {
      EXPECT_EQ(found, fail(Error::FileNotFound));
    } else {
      EXPECT_EQ(found, row.found);
    }
    // run_child takes its program from the same search.
    auto run = run_child(std::vector<std::string>{"tool"});
    if (row.found.empty()) {
      EXPECT_EQ(run, fail(Error::FileNotFound));
    } else {
      ASSERT_TRUE(run) << error_name(run.error());
      EXPECT_EQ(run->out, fs::path(row.found).parent_path().filename().string() + "\n");
    }
  }
  EXPECT_EQ(find_program("./tool"), "./tool");
  EXPECT_EQ(find_program(""), fail(Error::FileNotFound));
}

// While a choice lives, a program in one of its places is passed over, also when it is reached
// through a link or a folder of PATH that leads there; each name is found once, as a real path,
// and that file kept however PATH changes, until it lies in a place added later. The choice
// before is back when it ends.
TEST(ProgramChoice, ProgramsAreFoundOutsideItsPlacesOnce) {
  const std::string root = fs::canonical(testing::make_temp_dir()).string();
  const std::string work = root + "/work";
  plant_tools(root, {"work/.venv/bin", "work/bin", "sys/bin", "later/bin"});
  testing::write_script(work + "/.venv/bin/only-in-work", "true\n");
  fs::create_directory_symlink(work + "/bin", root + "/linked");
  fs::create_symlink(work + "/bin/tool", root + "/later/bin/linked-tool");
  const testing::ScopedEnv path(
      "PATH", work + "/.venv/bin:" + root + "/linked:" + root + "/sys/bin:" + root + "/later/bin");
  EXPECT_EQ(find_program("tool"), work + "/.venv/bin/tool");
  EXPECT_EQ(find_program("linked-tool"), root + "/later/bin/linked-tool");
  {
    const std::string places[] = {work};
    const std::string_view names[] = {"tool", "only-in-work", "missing-everywhere"};
    const ProgramChoice choice(places, names);
    ASSERT_EQ(choice.only_in_places().size(), 1u);
    EXPECT_EQ(choice.only_in_places()[0].name, "only-in-work");
    EXPECT_EQ(choice.only_in_places()[0].path, work + "/.venv/bin/only-in-work");
    EXPECT_EQ(find_program("tool"), root + "/sys/bin/tool");
    EXPECT_EQ(find_program("only-in-work"), fail(Error::FileNotFound));
    // A link in a folder of PATH that leads into a place is passed over too.
    EXPECT_EQ(find_program("linked-tool"), fail(Error::FileNotFound));
    // Kept: a file put before it on PATH later is not taken.
    const testing::ScopedEnv other("PATH", root + "/later/bin:" + root + "/sys/bin");
    EXPECT_EQ(find_program("tool"), root + "/sys/bin/tool");
    // Once its folder may be changed, it is found again elsewhere.
    ProgramChoice::add_place(root + "/sys");
    EXPECT_EQ(find_program("tool"), root + "/later/bin/tool");
    auto run = run_child(std::vector<std::string>{"tool"});
    ASSERT_TRUE(run) << error_name(run.error());
    EXPECT_EQ(run->out, "later/bin\n");
  }
  EXPECT_EQ(find_program("tool"), work + "/.venv/bin/tool");
}

// A child's PATH and loader variables keep only absolute entries (LD_PRELOAD its bare names too),
// and while a choice lives none that names one of its places, by the path as written or as it
// leads; the rest of the environment is as given.
TEST(ChildSearchEnvironment, KeepsOnlyEntriesOfVmrsChoice) {
  const std::string root = fs::canonical(testing::make_temp_dir()).string();
  const std::string work = root + "/work";
  fs::create_directories(work + "/lib");
  fs::create_directory_symlink(work + "/lib", root + "/lib-link");
  const std::vector<std::string> env = {
      "PATH=:/usr/bin:.:bin:" + work + "/.venv/bin:/bin",
      "LD_LIBRARY_PATH=" + work + "/lib;lib:$ORIGIN/x:/opt/lib::" + root + "/lib-link",
      "LD_PRELOAD=libfast.so ./evil.so " + work + "/not-yet/evil.so:/usr/lib/ok.so",
      "LD_AUDIT=audit.so:" + root + "/lib-link/a.so",
      "HOME=" + work,
      "ODD",
  };
  const std::vector<std::string> outside = {
      "PATH=/usr/bin:" + work + "/.venv/bin:/bin",
      "LD_LIBRARY_PATH=" + work + "/lib:/opt/lib:" + root + "/lib-link",
      "LD_PRELOAD=libfast.so " + work + "/not-yet/evil.so /usr/lib/ok.so",
      "LD_AUDIT=" + root + "/lib-link/a.so",
      "HOME=" + work,
      "ODD",
  };
  EXPECT_EQ(child_search_environment(env), outside);
  const std::string places[] = {work};
  const ProgramChoice choice(places, {});
  EXPECT_EQ(
      child_search_environment(env),
      (std::vector<std::string>{"PATH=/usr/bin:/bin", "LD_LIBRARY_PATH=/opt/lib",
                                "LD_PRELOAD=libfast.so /usr/lib/ok.so", "HOME=" + work, "ODD"}));
  // A child started meanwhile gets the same.
  const testing::ScopedEnv path("PATH", "/usr/bin:.:" + work + ":/bin");
  const testing::ScopedEnv preload("LD_AUDIT", work + "/a.so");
  auto run = run_child(std::vector<std::string>{"sh", "-c", "echo \"$PATH|${LD_AUDIT-unset}\""});
  ASSERT_TRUE(run) << error_name(run.error());
  EXPECT_EQ(run->out, "/usr/bin:/bin|unset\n");
}

// During a task, a child of vmr gets only the variables of the allow-list, each only when its
// value leads into no place of the choice: as written, through a link, relative to the child's
// folder, or relative to where the child looks a name up. Outside a task, the environment is as
// given (but for its search variables).
TEST(OwnChildEnvironment, OnlyTheAllowListLeadingNowhereTheTaskWrites) {
  const std::string root = fs::canonical(testing::make_temp_dir()).string();
  const std::string work = root + "/work";
  fs::create_directories(work + "/bin");
  fs::create_directories(root + "/outside");
  fs::create_directory_symlink(work, root + "/link");
  // From the zone folder (/usr/share/zoneinfo) back to the root.
  const std::string zone_climb = "../../../";
  const struct {
    std::string entry;
    bool kept;
  } rows[] = {
      // Off the list, wherever they lead.
      {"CURL_HOME=" + root + "/outside", false},
      {"OPENSSL_CONF=/etc/ssl/openssl.cnf", false},
      {"OPENSSL_MODULES=/usr/lib/ossl-modules", false},
      {"GCONV_PATH=/usr/lib/gconv", false},
      {"GIT_EXEC_PATH=/usr/lib/git-core", false},
      {"GIT_CONFIG_GLOBAL=" + root + "/outside/gitconfig", false},
      {"NODE_OPTIONS=--max-old-space-size=100", false},
      {"BASH_ENV=/etc/bash_env", false},
      {"ENV=/etc/shinit", false},
      {"PYTHONPATH=/usr/lib/python3", false},
      {"LD_LIBRARY_PATH=/opt/lib", false},
      {"XDG_CONFIG_HOME=" + root + "/outside", false},
      {"SSLKEYLOGFILE=" + root + "/outside/keys", false},
      {"LC_GITHUB_TOKEN=plain", false},
      // Paths: as written, through a link, relative to the child's folder (the work folder).
      {"HOME=" + root + "/outside", true},
      {"HOME=" + work, false},
      {"HOME=" + root + "/link", false},
      {"SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt", true},
      {"SSL_CERT_FILE=ca.pem", false},
      {"CURL_CA_BUNDLE=../work/ca.pem", false},
      {"CURL_CA_BUNDLE=../outside/ca.pem", true},
      {"SSL_CERT_DIR=/etc/ssl/certs:" + root + "/outside", true},
      {"SSL_CERT_DIR=/etc/ssl/certs:certs", false},
      {"SSL_CERT_DIR=/etc/ssl/certs:", false},
      {"TMPDIR=/tmp", true},
      {"TMPDIR=" + work + "/tmp", false},
      // Names, which are paths when they hold a "/".
      {"LANG=C.UTF-8", true},
      {"LANG=./locale", false},
      {"LC_ALL=/usr/lib/locale/C.utf8", true},
      {"LC_MESSAGES=" + work + "/locale", false},
      {"LANGUAGE=fr:de", true},
      {"LANGUAGE=fr:../../../locale", false},
      {"USER=someone", true},
      {"LOGNAME=someone", true},
      {"TERM=xterm-256color", true},
      {"COLORTERM=truecolor", true},
      // A zone by its name, or its file.
      {"TZ=Europe/Berlin", true},
      {"TZ=UTC", true},
      {"TZ=:" + work + "/zone", false},
      {"TZ=" + zone_climb + work.substr(1) + "/zone", false},
      // Proxies: a path names a Unix socket.
      {"http_proxy=http://proxy.example:3128", true},
      {"HTTPS_PROXY=http://proxy.example:3128/", true},
      {"ALL_PROXY=socks5h://localhost" + work + "/proxy.sock", false},
      {"NO_PROXY=localhost,10.0.0.0/8", true},
  };
  std::vector<std::string> env = {"PATH=/usr/bin:" + work + "/bin:/bin"};
  std::vector<std::string> kept = {"PATH=/usr/bin:/bin"};
  for (const auto& row : rows) {
    env.push_back(row.entry);
    if (row.kept) kept.push_back(row.entry);
  }
  {
    const std::string places[] = {work};
    const ProgramChoice choice(places, {});
    const std::vector<std::string> got = own_child_environment(env, work);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.entry);
      EXPECT_EQ(std::find(got.begin(), got.end(), row.entry) != got.end(), row.kept);
    }
    EXPECT_EQ(got, kept);
    // From vmr's own folder when none is given.
    const ScopedCwd cwd(work);
    EXPECT_EQ(own_child_environment(env), kept);
  }
  EXPECT_EQ(own_child_environment(env, work), env);
  testing::remove_tree(root);
}

// The children run during a task get the allow-list, whether vmr's environment or a given one;
// a command of the task run without its sandbox keeps the list it was given, but for the search
// variables.
TEST(OwnChildEnvironment, ChildrenOfATaskGetIt) {
  const std::string work = fs::canonical(testing::make_temp_dir()).string();
  const testing::ScopedEnv curl_home("CURL_HOME", work);
  const testing::ScopedEnv openssl("OPENSSL_CONF", work + "/openssl.cnf");
  const testing::ScopedEnv gconv("GCONV_PATH", ".");
  const testing::ScopedEnv cert("SSL_CERT_FILE", "ca.pem");
  const testing::ScopedEnv lang("LANG", "C.UTF-8");
  const std::string script = "tr '\\0' '\\n' < /proc/$$/environ | sort";
  const std::string places[] = {work};
  const ProgramChoice choice(places, {});
  ChildOptions in_work;
  in_work.cwd = work;
  auto own = run_child(std::vector<std::string>{"sh", "-c", script}, in_work);
  ASSERT_TRUE(own) << error_name(own.error());
  EXPECT_NE(own->out.find("\nLANG=C.UTF-8\n"), std::string::npos) << own->out;
  for (const char* name : {"CURL_HOME=", "OPENSSL_CONF=", "GCONV_PATH=", "SSL_CERT_FILE="}) {
    EXPECT_EQ(own->out.find(name), std::string::npos) << name << " in " << own->out;
  }
  ChildOptions given = in_work;
  given.env = std::vector<std::string>{"LANG=C", "CC=gcc", "PATH=/usr/bin:/bin:" + work};
  auto cut = run_child(std::vector<std::string>{"sh", "-c", script}, given);
  ASSERT_TRUE(cut) << error_name(cut.error());
  EXPECT_EQ(cut->out, "LANG=C\nPATH=/usr/bin:/bin\n");
  given.task_command = true;
  auto command = run_child(std::vector<std::string>{"sh", "-c", script}, given);
  ASSERT_TRUE(command) << error_name(command.error());
  EXPECT_EQ(command->out, "CC=gcc\nLANG=C\nPATH=/usr/bin:/bin\n");
  testing::remove_tree(work);
}

// vmr's environment reaches a child without the settings marked secret, unless the caller gives
// the child's environment itself.
TEST(ChildEnvironment, HoldsNoSecretSetting) {
  const testing::SecretSettingsEnv secrets;
  const std::vector<std::string> env = child_environment();
  const std::string script = "tr '\\0' '\\n' < /proc/$$/environ";
  auto run = run_child(std::vector<std::string>{"sh", "-c", script});
  ASSERT_TRUE(run) << error_name(run.error());
  const std::string plain(testing::SecretSettingsEnv::kPlain);
  EXPECT_NE(run->out.find(plain + "\n"), std::string::npos);
  EXPECT_NE(std::find(env.begin(), env.end(), plain), env.end());
  EXPECT_EQ(testing::SecretSettingsEnv::secret_in(run->out), "");
  std::string listed;
  for (const std::string& entry : env) listed += entry + "\n";
  EXPECT_EQ(testing::SecretSettingsEnv::secret_in(listed), "");
  // Given, it is the caller's.
  ChildOptions given;
  given.env = std::vector<std::string>{"VELMOR_KEY=given-4711", "PATH=/usr/bin:/bin"};
  auto own = run_child(std::vector<std::string>{"sh", "-c", script}, given);
  ASSERT_TRUE(own) << error_name(own.error());
  EXPECT_NE(own->out.find("VELMOR_KEY=given-4711\n"), std::string::npos);
}

}  // namespace
}  // namespace vmr
