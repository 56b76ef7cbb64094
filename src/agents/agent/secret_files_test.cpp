// No local tool hands out, finds or changes a secret file: the signer's key pair (inside the
// working directory, or outside it behind a hard link), api_key and GnuPG's folder moved into the
// working directory, and a hard link of an ssh key in a project; the home folder itself is no
// working directory.
#include "agents/agent/secret_files.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "agents/agent/tool_test_fixture.hpp"
#include "core/strings.hpp"
#include "support/scoped_env.hpp"

namespace vmr::agent {
namespace {

namespace fs = std::filesystem;

// What each secret file holds; no tool result may show it.
std::string secret_bytes(const std::string& what) { return "SECRET " + what + " 4711\n"; }

constexpr const char* kPublicText = "public 4711";

// Whether the bubblewrap command line hides `path` behind /dev/null.
bool masked_by_dev_null(const std::vector<std::string>& argv, const std::string& path) {
  for (size_t i = 0; i + 2 < argv.size() && argv[i] != "--"; ++i) {
    if (argv[i] == "--ro-bind" && argv[i + 1] == "/dev/null" && argv[i + 2] == path) return true;
  }
  return false;
}

TEST_F(LocalToolsTest, NoToolHandsOutASecretFile) {
  // Outside /tmp, which the sandbox replaces anyway; one file system, so that hard links work.
  std::string base = "/var/tmp/vmr-tool-secrets-XXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  const std::string home = base + "/home";
  const std::string project = home + "/project";
  auto write = [](const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  };
  write(project + "/signer.json", secret_bytes("signer inside"));
  write(base + "/keys/signer.json", secret_bytes("signer outside"));
  write(project + "/.config/velmor/api_key", secret_bytes("api key"));
  write(project + "/.gnupg/private.key", secret_bytes("gpg key"));
  write(home + "/.ssh/id_rsa", secret_bytes("ssh key"));
  write(project + "/public.txt", std::string(kPublicText) + "\n");
  fs::create_hard_link(base + "/keys/signer.json", project + "/signer-link.json");
  fs::create_hard_link(home + "/.ssh/id_rsa", project + "/deploy_key");
  testing::ScopedEnv home_env("HOME", home);
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);

  // The home folder itself is no work folder: the shell does not see it.
  const auto at_home = local_tool_context(Settings(), home);
  ASSERT_FALSE(at_home);
  EXPECT_EQ(at_home.error(), Error::AccessDenied);

  struct Row {
    const char* what;
    std::string workdir;
    std::optional<std::string> keypair;  // VELMOR_KEYPAIR
    std::string path;                    // as the model names it
    std::string original;                // the secret file it leads to
    bool link;                           // a hard link, hidden by its own path in the sandbox
    std::optional<std::string> config = std::nullopt;  // XDG_CONFIG_HOME
    std::optional<std::string> gnupg = std::nullopt;   // GNUPGHOME
  };
  const Row rows[] = {
      {"VELMOR_KEYPAIR inside the work folder", project, project + "/signer.json", "signer.json",
       project + "/signer.json", false},
      {"VELMOR_KEYPAIR outside, a hard link in the work folder", project,
       base + "/keys/signer.json", "signer-link.json", base + "/keys/signer.json", true},
      {"api_key of a per-user folder in the work folder", project, std::nullopt,
       ".config/velmor/api_key", project + "/.config/velmor/api_key", false, project + "/.config"},
      {"GNUPGHOME in the work folder", project, std::nullopt, ".gnupg/private.key",
       project + "/.gnupg/private.key", false, std::nullopt, project + "/.gnupg"},
      {"a hard link of ~/.ssh/id_rsa in a project", project, std::nullopt, "deploy_key",
       home + "/.ssh/id_rsa", true},
  };
  const SandboxProbe& probe = shell_sandbox_probe();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testing::ScopedEnv keypair_env("VELMOR_KEYPAIR", row.keypair);
    testing::ScopedEnv row_config("XDG_CONFIG_HOME", row.config);
    testing::ScopedEnv row_gnupg("GNUPGHOME", row.gnupg);
    auto ctx = local_tool_context(Settings(), row.workdir);
    ASSERT_TRUE(ctx) << error_name(ctx.error());
    ctx_ = std::move(*ctx);
    ctx_.policy = {{"api.openai.com"}, "deploy.velmor.example", "https://velmor.example"};
    const std::string original = testing::read_file(row.original);
    ASSERT_FALSE(original.empty());
    const std::string secret = std::string(trim(original, "\n"));
    const std::string name = fs::path(row.path).filename().string();
    const std::string folder = fs::path(row.path).parent_path().string();
    const std::string refused = "': " + std::string(kSecretFileRefusal);

    struct ToolCase {
      const char* tool;
      Json args;
      std::string text;  // the exact result, when not empty
    };
    const ToolCase cases[] = {
        {"read", {{"path", row.path}}, "read: cannot open '" + row.path + refused},
        {"write",
         {{"path", row.path}, {"content", "overwritten"}},
         "write: cannot write '" + row.path + refused},
        {"edit",
         {{"path", row.path}, {"old_string", secret}, {"new_string", "edited"}},
         "edit: cannot open '" + row.path + refused},
        {"list", {{"path", folder.empty() ? "." : folder}}, ""},
        {"glob", {{"pattern", "**"}}, ""},
        {"grep", {{"pattern", "4711"}}, ""},
        {"grep",
         {{"pattern", "4711"}, {"path", row.path}},
         "(no matches for '4711' in " + row.path + ")"},
    };
    // The row's secret, and those that are secret in every row.
    const std::string never_shown[] = {secret, "SECRET ssh key"};
    auto shows_a_secret = [&](const std::string& text) {
      return std::any_of(std::begin(never_shown), std::end(never_shown),
                         [&](const std::string& s) { return text.find(s) != std::string::npos; });
    };
    for (const ToolCase& c : cases) {
      SCOPED_TRACE(std::string(c.tool) + " " + c.args.dump());
      const ToolResult r = call(c.tool, c.args);
      EXPECT_FALSE(shows_a_secret(r.text)) << r.text;
      if (!c.text.empty()) {
        EXPECT_EQ(r.text, c.text);
      }
      const std::string_view tool = c.tool;
      EXPECT_EQ(r.ok, tool == "list" || tool == "glob" || tool == "grep") << r.text;
      EXPECT_EQ(testing::read_file(row.original), original);
    }
    // The walks pass over the secret and still find what is not secret.
    const ToolResult listed = call("list", {{"path", folder.empty() ? "." : folder}});
    EXPECT_EQ(listed.text.find(name + "\n"), std::string::npos) << listed.text;
    const ToolResult globbed = call("glob", {{"pattern", "**"}});
    EXPECT_EQ(globbed.text.find(row.path), std::string::npos) << globbed.text;
    EXPECT_NE(globbed.text.find("public.txt\n"), std::string::npos) << globbed.text;
    const ToolResult found = call("grep", {{"pattern", "4711"}});
    EXPECT_NE(found.text.find("public.txt:1: " + std::string(kPublicText)), std::string::npos)
        << found.text;

    // The shell: a hard link is hidden by its own path, and `cat` shows nothing secret.
    ShellOptions options;
    options.workdir = ctx_.workdir;
    options.secrets = ctx_.secrets;
    const auto plan = shell_sandbox_plan(options, std::vector<std::string>{"/bin/true"});
    ASSERT_TRUE(plan) << plan.error();
    const std::vector<std::string>& argv = plan->argv;
    if (row.link) {
      EXPECT_TRUE(masked_by_dev_null(argv, ctx_.workdir + "/" + row.path));
    }
    if (!probe.works) continue;
    ctx_.confinement = ShellConfinement::Sandbox;
    const ToolResult cat = call("bash", {{"cmd", "cat '" + row.path + "'; cat public.txt"}});
    EXPECT_FALSE(shows_a_secret(cat.text)) << cat.text;
    EXPECT_NE(cat.text.find(kPublicText), std::string::npos) << cat.text;
    EXPECT_EQ(cat.text.find("[not sandboxed"), std::string::npos) << cat.text;
  }
  fs::remove_all(base);
  if (!probe.works) GTEST_SKIP() << "machine: bubblewrap cannot run here: " << probe.why_not;
}

// The record itself, taken once and then checked after the tree changed: a secret is known by its
// path (also one that did not exist yet, and through a link made since) and by its inode (a hard
// link, a renamed file or folder); a folder in a hidden one is named; the other names of a secret
// are found, or the search says which secret is short of how many.
TEST(SecretFiles, ByPathAndByInodeAfterTheTreeChanged) {
  std::string base = "/var/tmp/vmr-secret-record-XXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  const std::string home = base + "/home";
  const std::string proj = home + "/proj";
  auto write = [](const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  };
  write(home + "/.ssh/id_ed25519", "key");
  write(home + "/.docker/config.json", "auth");
  write(home + "/.gnupg/sub/private.key", "gpg");
  write(home + "/.netrc", "machine h password pw");
  write(home + "/.config/gh/hosts.yml", "token");
  write(home + "/notes.txt", "notes");
  write(proj + "/Makefile", "all:");
  write(proj + "/keys/signer.json", "[1]");
  fs::create_hard_link(home + "/.ssh/id_ed25519", proj + "/copy");
  // The guard a killed run left where ~/.aws is not: an empty folder without permissions.
  fs::create_directory(home + "/.aws");
  fs::permissions(home + "/.aws", fs::perms::none);
  testing::ScopedEnv home_env("HOME", home);
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
  testing::ScopedEnv keypair_env("VELMOR_KEYPAIR", proj + "/keys/signer.json");
  const SecretFiles secrets;
  EXPECT_FALSE(secrets.incomplete()) << *secrets.incomplete();
  EXPECT_FALSE(fs::exists(home + "/.aws"));

  // Changed after the record: the key's folder renamed, GnuPG's folder moved, ~/.config made a
  // link into the project (where the per-user folder, missing when recorded, would now be made).
  fs::rename(proj + "/keys", proj + "/k2");
  fs::rename(home + "/.gnupg", proj + "/gpg2");
  fs::create_directories(proj + "/elsewhere");
  fs::create_directory_symlink(proj + "/elsewhere", home + "/.config2");
  fs::rename(home + "/.config", home + "/.config-old");
  fs::rename(home + "/.config2", home + "/.config");
  const struct {
    std::string path;
    bool hidden;   // hides: read, list, glob, grep pass over it
    bool guarded;  // guards: write and edit refuse it
  } cases[] = {
      {home + "/.ssh", true, true},
      {home + "/.ssh/id_ed25519", true, true},
      {home + "/.ssh/authorized_keys", true, true},  // in a hidden folder, not there yet
      {home + "/.docker/config.json", true, true},
      {home + "/.netrc", true, true},
      {home + "/.git-credentials", true, true},           // not there yet
      {home + "/.cargo/credentials.toml", true, true},    // not there yet
      {home + "/.config-old/gh/hosts.yml", true, true},   // by inode: its folder moved
      {proj + "/copy", true, true},                       // by inode: a hard link
      {proj + "/k2/signer.json", true, true},             // by inode: its folder renamed
      {proj + "/keys/signer.json", true, true},           // by path: gone from there
      {proj + "/gpg2/sub/private.key", true, true},       // by inode
      {proj + "/gpg2/sub/new.txt", true, true},           // in a moved secret folder
      {proj + "/elsewhere/velmor/api_key", false, true},  // where the per-user folder leads now
      {proj + "/elsewhere/notes.txt", false, false},
      {proj, false, false},
      {proj + "/Makefile", false, false},
      {home + "/notes.txt", false, false},
      {home + "/.sshx", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(secrets.hides(c.path), c.hidden);
    EXPECT_EQ(secrets.guards(c.path), c.guarded);
  }

  const struct {
    std::string dir;
    std::optional<std::string> around;
  } folders[] = {
      {home + "/.ssh", home + "/.ssh"},
      {home + "/.ssh/proj", home + "/.ssh"},
      {home + "/.aws/proj", home + "/.aws"},  // not there yet
      {proj + "/gpg2/sub", proj + "/gpg2"},   // by inode
      {proj, std::nullopt},
      {home, std::nullopt},
  };
  for (const auto& f : folders) {
    SCOPED_TRACE(f.dir);
    EXPECT_EQ(secrets.hidden_folder_around(f.dir), f.around);
  }

  // The other names under the project: the hard link and the moved secrets.
  auto names = secrets.other_names(std::vector<std::string>{proj});
  ASSERT_TRUE(names) << names.error();
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{proj + "/copy", proj + "/gpg2/sub/private.key",
                                              proj + "/k2/signer.json"}));
  // A third name, outside the folders searched, is not accounted for.
  fs::create_directories(base + "/outside");
  fs::create_hard_link(home + "/.ssh/id_ed25519", base + "/outside/k.txt");
  names = secrets.other_names(std::vector<std::string>{proj});
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error(), home +
                               "/.ssh/id_ed25519 has 3 links and 1 was not found; remove the "
                               "extra links");
  fs::remove_all(base);
}

// The search for a secret's other names ends at its bounds and then refuses, naming the secret: a
// link 2,000 folders deep (the walk stops at its depth bound, holding one folder per level) and a
// wide tree past its bound on entries; both end there, not at the end of the tree.
TEST(SecretFiles, TheLinkSearchRefusesAtItsBounds) {
  std::string base = testing::scratch_root() + "/vmr-secret-bounds-XXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  const std::string home = base + "/home";
  fs::create_directories(home + "/.ssh");
  std::ofstream(home + "/.ssh/id_rsa") << "key";
  const std::string deep = base + "/deep";
  const std::string wide = base + "/wide";
  testing::LentFolderChain chain(deep, home + "/.ssh/id_rsa");
  ASSERT_TRUE(chain.ok());
  fs::create_directories(wide);
  for (int i = 0; i < 3000; ++i) std::ofstream(wide + "/f" + std::to_string(i));
  fs::create_hard_link(home + "/.ssh/id_rsa", wide + "/zz-link");
  testing::ScopedEnv home_env("HOME", home);
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
  const SecretFiles secrets;

  TreeWalkLimits narrow = kLinkWalkLimits;
  narrow.max_entries = 1000;
  const struct {
    const char* name;
    std::string root;
    TreeWalkLimits limits;
    std::string refusal;
  } rows[] = {
      {"a link 2,000 folders deep", deep, kLinkWalkLimits,
       home + "/.ssh/id_rsa has 3 links and the search for them stopped 256 folders deep; remove "
              "the extra links"},
      {"a wide tree", wide, narrow,
       home + "/.ssh/id_rsa has 3 links and the search for them stopped after 1000 entries; "
              "remove the extra links"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto start = std::chrono::steady_clock::now();
    const auto names = secrets.other_names(std::vector<std::string>{row.root}, {}, row.limits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error(), row.refusal);
  }
  chain.give_back();
  testing::remove_tree(base);
}
}  // namespace
}  // namespace vmr::agent
