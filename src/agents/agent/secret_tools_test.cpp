// No local tool hands out, finds or changes a secret file: the signer's key pair (inside the
// working directory, or outside it behind a hard link), api_key and GnuPG's folder moved into the
// working directory, and a hard link of an ssh key in a project; the home folder itself is no
// working directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "agents/agent/tool_test_fixture.hpp"
#include "agents/sandbox/sandbox.hpp"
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
  const std::optional<std::string> not_here = sandbox_not_run_here();
  if (not_here) not_run_.add("the sandboxed cat of each row", *not_here);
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
    if (not_here) continue;
    ctx_.confinement = ShellConfinement::Sandbox;
    const ToolResult cat = call("bash", {{"cmd", "cat '" + row.path + "'; cat public.txt"}});
    EXPECT_FALSE(shows_a_secret(cat.text)) << cat.text;
    EXPECT_NE(cat.text.find(kPublicText), std::string::npos) << cat.text;
    EXPECT_EQ(cat.text.find("[not sandboxed"), std::string::npos) << cat.text;
  }
  fs::remove_all(base);
}
}  // namespace
}  // namespace vmr::agent
