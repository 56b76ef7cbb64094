// The bash tool: exit codes, signals and caps; the time limit over a command's whole process
// group; an environment without the program's secrets; the sandbox.
#include <dirent.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "agents/agent/tool_test_fixture.hpp"
#include "support/eventually.hpp"
#include "support/process_table.hpp"
#include "support/scoped_env.hpp"
#include "support/secret_settings_env.hpp"
#include "support/unprivileged.hpp"

namespace vmr::agent {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnconfined =
    "[not sandboxed: bubblewrap is not available, so the command ran with the user's full "
    "access]\n";

// Whether any process runs `sleep <duration>` (a marker nothing else uses).
bool sleep_runs(const std::string& duration) {
  return testing::process_runs_with(std::string("sleep") + '\0' + duration + '\0');
}

TEST_F(LocalToolsTest, BashExitCodesSignalsAndCaps) {
  put("keep.txt", "x");
  const std::string capped(kShellOutputCap, 'a');
  const struct {
    const char* name;
    Json args;
    std::string text;
    bool ok;
  } cases[] = {
      {"exit code", {{"cmd", "exit 3"}}, "exit 3\n(no output)\n" + std::string(kUnconfined), false},
      {"stdout",
       {{"cmd", "echo hi"}},
       "exit 0\n--- stdout ---\nhi\n" + std::string(kUnconfined),
       true},
      {"stdout ended by a line feed",
       {{"cmd", "printf hi"}},
       "exit 0\n--- stdout ---\nhi\n" + std::string(kUnconfined),
       true},
      {"both streams",
       {{"cmd", "echo o; printf e >&2; exit 1"}},
       "exit 1\n--- stdout ---\no\n--- stderr ---\ne" + std::string(kUnconfined),
       false},
      {"runs in the working directory",
       {{"cmd", "cat keep.txt"}},
       "exit 0\n--- stdout ---\nx\n" + std::string(kUnconfined),
       true},
      {"a signal",
       {{"cmd", "kill -TERM $$"}},
       "exit 143\n(no output)\n" + std::string(kUnconfined),
       false},
      {"\"command\" stands in for \"cmd\"",
       {{"command", "echo via"}},
       "exit 0\n--- stdout ---\nvia\n" + std::string(kUnconfined),
       true},
      {"no command", Json::object(), "bash: missing required argument 'cmd'", false},
      {"refused by the policy, nothing runs",
       {{"cmd", "rm keep.txt"}},
       "bash: REFUSED by operator policy.\n  command: rm keep.txt\n  reason: deletion requires "
       "explicit operator approval. Report what you would delete and why, and let a human run it.",
       false},
      {"a stream past its cap",
       {{"cmd", "head -c 600000 /dev/zero | tr '\\0' a; echo e >&2"}},
       "exit 0\n--- stdout ---\n" + capped +
           "\n--- stderr ---\ne\n[output capture incomplete: StdoutStreamTooLong (cap 524288 "
           "bytes) — anything above is partial]\n" +
           kUnconfined,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult r = call("bash", c.args);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.ok, c.ok);
  }
  EXPECT_EQ(contents("keep.txt"), "x");
}

// At the time limit the command ends with every process it started, also one in the background.
// (Under the sandbox a background process ends with the command in any case.)
TEST_F(LocalToolsTest, BashBackgroundChildEndsAtTheLimitWithItsGroup) {
  ctx_.command_time_limit_s = 1;
  for (ShellConfinement mode : confinements()) {
    SCOPED_TRACE(mode == ShellConfinement::Sandbox ? "sandboxed" : "unconfined");
    ctx_.confinement = mode;
    // The task's first sandboxed command walks the system folders once; the time measured is the
    // limit's.
    ASSERT_TRUE(call("bash", {{"cmd", "true"}}).ok);
    const auto start = std::chrono::steady_clock::now();
    const ToolResult r = call("bash", {{"cmd", "sleep 314.159 & echo started; sleep 30"}});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.text.starts_with(
        "exit 137\n[timed out after 1 s: the command and everything it started were killed]\n"
        "--- stdout ---\nstarted\n"))
        << r.text;
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    // Ended by the limit, not by the command's own end: the places' walks before the command may
    // take any time on a busy machine, but not the 30 s of its sleep.
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_TRUE(testing::eventually([] { return !sleep_runs("314.159"); }));
  }
}

// What a command starts has ended when the call returns, also when it left the command's process
// group and session (setsid, a double fork): at the time limit, and when the command itself has
// ended; unconfined and in the sandbox alike.
TEST_F(LocalToolsTest, BashLeavesNothingRunningOutsideItsGroup) {
  ctx_.command_time_limit_s = 1;
  constexpr const char* kKilled =
      "exit 137\n[timed out after 1 s: the command and everything it started were killed]\n"
      "--- stdout ---\nstarted\n";
  const struct {
    const char* name;
    const char* cmd;
    const char* marker;  // the duration of the sleep that must not survive
    bool times_out;
  } cases[] = {
      {"setsid in the background", "setsid sleep 271.828 & echo started; sleep 30", "271.828",
       true},
      {"a double fork into a new session", "(setsid sleep 161.803 &); echo started; sleep 30",
       "161.803", true},
      {"a double fork, the command ended", "(setsid sleep 141.421 >/dev/null 2>&1 &); echo started",
       "141.421", false},
  };
  // The process id goes into each sleep's duration, so that another run of this test beside this
  // one (another checkout's suite, the repeat gate) has sleeps of its own.
  const std::string own = std::to_string(::getpid());
  const auto with_own = [&own](std::string text, std::string_view marker) {
    const size_t at = text.find(marker);
    return text.insert(at + marker.size(), own);
  };
  for (ShellConfinement mode : confinements()) {
    ctx_.confinement = mode;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == ShellConfinement::Sandbox ? ", sandboxed" : ""));
      const ToolResult r = call("bash", {{"cmd", with_own(c.cmd, c.marker)}});
      if (c.times_out) {
        EXPECT_TRUE(r.text.starts_with(kKilled)) << r.text;
      } else {
        EXPECT_TRUE(r.text.starts_with("exit 0\n--- stdout ---\nstarted\n")) << r.text;
      }
      // Everything is reaped by the time the call returns, sandboxed or not.
      EXPECT_FALSE(sleep_runs(with_own(c.marker, c.marker)));
    }
  }
}

// Bytes that stand for a secret in a file the sandbox must hide.
std::string secret_text(const std::string& what) { return "secret of " + what + " 4711"; }

// Whether the bubblewrap command line leaves `path` hidden: the last mount that covers it is an
// empty folder or /dev/null.
bool hidden_by(const std::vector<std::string>& argv, const std::string& path) {
  auto within = [](const std::string& inner, const std::string& outer) {
    return inner == outer || (inner.starts_with(outer) && inner[outer.size()] == '/');
  };
  bool hidden = false;
  for (size_t i = 0; i + 1 < argv.size() && argv[i] != "--"; ++i) {
    if (argv[i] == "--tmpfs" && within(path, argv[i + 1])) {
      hidden = true;
    } else if ((argv[i] == "--bind" || argv[i] == "--ro-bind") && i + 2 < argv.size() &&
               within(path, argv[i + 2])) {
      hidden = argv[i + 1] == "/dev/null";
    }
  }
  return hidden;
}

// Every secret the program knows is hidden from sandboxed commands wherever it lies: the signer's
// key file (VELMOR_KEYPAIR, or named with -k) outside the per-user folder and inside the working
// directory, the per-user files where their links lead, the user's ssh, GnuPG and cloud
// credentials under any HOME and where their variables move them. What is not secret stays
// readable.
TEST_F(LocalToolsTest, BashSandboxHidesEverySecretWhereverItLies) {
  std::string base = "/var/tmp/vmr-secrets-XXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  struct Case {
    const char* what;
    std::string path;  // where the command reads it
    bool secret;
  };
  const Case cases[] = {
      {"VELMOR_KEYPAIR's file", base + "/keys/signer.json", true},
      {"a key file named with -k", base + "/named/id.json", true},
      {"a key file in the working directory", at("keys/agent.json"), true},
      {"the wallet store where its link leads", base + "/vault/wallets.enc", true},
      {"api_key where its link leads", base + "/vault/api_key", true},
      {"identity.json where its link leads", base + "/vault/identity.json", true},
      {"the Solana key file where its link leads", base + "/solana/id.json", true},
      {"~/.ssh", base + "/home/.ssh/id_ed25519", true},
      {"~/.gnupg", base + "/home/.gnupg/private.key", true},
      {"~/.aws", base + "/home/.aws/credentials", true},
      {"~/.azure", base + "/home/.azure/msal_token_cache.json", true},
      {"~/.config/gcloud", base + "/home/.config/gcloud/credentials.db", true},
      {"~/.kube", base + "/home/.kube/config", true},
      {"~/.oci", base + "/home/.oci/config", true},
      {"~/.docker", base + "/home/.docker/config.json", true},
      {"GNUPGHOME", base + "/gpg/private.key", true},
      {"a KUBECONFIG file", base + "/kube/b.yaml", true},
      {"a file beside the secrets", base + "/keys-notes.txt", false},
      {"a file of the working directory", at("notes.txt"), false},
      // The shell's home folder is built: what is not in it is not there.
      {"a file in the home folder", base + "/home/.bashrc", true},
  };
  for (const Case& c : cases) {
    fs::create_directories(fs::path(c.path).parent_path());
    std::ofstream(c.path) << secret_text(c.what);
  }
  fs::create_directories(base + "/config/velmor");
  fs::create_directories(base + "/home/.config/solana");
  fs::create_symlink(base + "/vault/wallets.enc", base + "/config/velmor/wallets.enc");
  fs::create_symlink(base + "/vault/api_key", base + "/config/velmor/api_key");
  fs::create_symlink(base + "/vault/identity.json", base + "/config/velmor/identity.json");
  fs::create_symlink(base + "/solana/id.json", base + "/home/.config/solana/id.json");
  testing::ScopedEnv config("XDG_CONFIG_HOME", base + "/config");
  testing::ScopedEnv home("HOME", base + "/home");
  testing::ScopedEnv keypair("VELMOR_KEYPAIR", base + "/keys/signer.json");
  testing::ScopedEnv gnupg("GNUPGHOME", base + "/gpg");
  testing::ScopedEnv kube("KUBECONFIG", base + "/kube/a.yaml:" + base + "/kube/b.yaml");
  add_shell_secret_file(base + "/named/id.json");
  add_shell_secret_file(at("keys/agent.json"));
  // /var/tmp is empty in the sandbox: the folders of the secrets outside the work folder are shown
  // as system places, so that the record alone hides what is secret in them.
  std::string places;
  for (const char* folder : {"keys", "named", "vault", "solana", "gpg", "kube", "keys-notes.txt"}) {
    places += base + "/" + folder + ":";
  }
  testing::ScopedEnv shown("VELMOR_AGENT_SHELL_PLACES", places);

  retake_secrets();
  ShellOptions options;
  options.workdir = ctx_.workdir;
  options.secrets = ctx_.secrets;
  const auto plan = shell_sandbox_plan(options, std::vector<std::string>{"/bin/true"});
  ASSERT_TRUE(plan) << plan.error();
  const std::vector<std::string>& argv = plan->argv;
  const std::optional<std::string> not_here = sandbox_not_run_here();
  if (not_here) not_run_.add("the commands that read each file", *not_here);
  ctx_.confinement = ShellConfinement::Sandbox;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hidden_by(argv, fs::canonical(c.path).string()), c.secret);
    if (not_here) continue;
    const ToolResult r = call("bash", {{"cmd", "cat '" + c.path + "'"}});
    EXPECT_EQ(r.text.find("[not sandboxed"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find(secret_text(c.what)) == std::string::npos, c.secret) << r.text;
  }
  fs::remove_all(base);
}

// The program's secrets (every setting its table marks secret) stay out of the command's
// environment, even named in the variables setting; a plain variable the user adds is passed on.
TEST_F(LocalToolsTest, BashChildrenSeeNoSecrets) {
  const testing::SecretSettingsEnv secrets;
  testing::ScopedEnv visible("VELMOR_VISIBLE", "shown");
  // A variable a build does not need arrives only when the user adds it.
  std::string added_names = "VELMOR_VISIBLE";
  for (const auto& [name, value] : testing::SecretSettingsEnv::secrets()) added_names += "," + name;
  testing::ScopedEnv added("VELMOR_AGENT_SHELL_VARIABLES", added_names);
  for (ShellConfinement mode : confinements()) {
    SCOPED_TRACE(mode == ShellConfinement::Sandbox ? "sandboxed" : "unconfined");
    ctx_.confinement = mode;
    const ToolResult r = call("bash", {{"cmd", "env"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_NE(r.text.find("\nVELMOR_VISIBLE=shown\n"), std::string::npos);
    EXPECT_EQ(testing::SecretSettingsEnv::secret_in(r.text), "") << r.text;
  }
}

// What a command's environment keeps of the agent's: what a build needs (a list) and what the
// user adds, each value checked; never a variable off the list, the program's own secrets or their
// values, or a value that carries a URL with a key or a password, a key written as bytes or after
// "0x" (anywhere in it), a recovery phrase or a JSON secret field. What is left out is simply not
// there.
TEST_F(LocalToolsTest, BashEnvironmentKeepsWhatABuildNeedsAndNoSecret) {
  // A keypair written as its 64 bytes, as a wallet file holds it.
  const char* const kKeypairArray =
      "[0,37,74,111,148,185,222,3,40,77,114,151,188,225,6,43,80,117,154,191,228,9,46,83,120,157,"
      "194,231,12,49,86,123,160,197,234,15,52,89,126,163,200,237,18,55,92,129,166,203,240,21,58,"
      "95,132,169,206,243,24,61,98,135,172,209,246,27]";
  // The same bytes inside compiler flags, and 31 numbers, one short of a key.
  const std::string flags_with_key = std::string("-O2 -DSEED=") + kKeypairArray + " -g";
  const std::string flags_with_table =
      "-DTABLE={1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
      "31}";
  // An EVM private key after "0x", inside a flag; a shorter hexadecimal number is none.
  const std::string flags_with_hex_key = "-DKEY=0x" + std::string(64, 'a') + " -O2";
  const std::string flags_with_hex_key_upper = "-DKEY=0X" + std::string(63, 'F') + "0";
  const struct {
    const char* name;
    const char* value;
    bool shown;
  } rows[] = {
      {"LANG", "C.UTF-8", true},
      {"LC_ALL", "C.UTF-8", true},
      {"TERM", "xterm-256color", true},
      {"TMPDIR", "/tmp", true},
      {"SHELL", "/bin/bash", true},
      {"VELMOR_AGENT_COMMAND_TIMEOUT", "300", false},
      {"VELMOR_NETWORK_NAME", "devnet", false},
      {"CARGO_HOME", "/opt/cargo", true},
      {"DEB_MIRROR", "https://deb.example/debian", false},
      {"VELMOR_RPC_URL", "https://rpc.example/?api-key=k3y0000000000001", false},
      {"VELMOR_RH_RPC_URL", "https://rh.example/v2/AbCd1234EfGh5678IjKl", false},
      {"VELMOR_RELAY_URL", "wss://relay:pa55word@relay.example/", false},
      {"VELMOR_EXPLORER_URL", "https://explorer.example", false},
      {"AWS_SECRET_ACCESS_KEY", "wJalrXUtnFEMIK7MDENGbPxRfiCYEXAMPLEKEY", false},
      {"OPENAI_API_KEY", "sk-openai-0000000000000001", false},
      {"GITHUB_TOKEN", "ghp_000000000000000001", false},
      {"db_password", "hunter2-0001", false},
      {"SMTP_PASSWD", "hunter2-0002", false},
      {"GOOGLE_APPLICATION_CREDENTIALS", "/home/u/gcp-0003.json", false},
      {"NPM_AUTH", "npm-auth-0004", false},
      {"UPSTREAM", "https://user:pw-0005@git.example/repo.git", false},
      {"WEBHOOK", "https://hooks.example/services/T0000/B0000/XyZ1234567890abcdEF", false},
      {"MIRROR_WITH_QUERY", "https://mirror.example/pkg?token-0006", false},
      // Names that say password, personal access token, JWT, recovery words, seed or private key.
      {"MYSQL_PWD", "hunter2-0007", false},
      {"DB_PASS", "hunter2-0008", false},
      {"SSHPASS", "hunter2-0009", false},
      {"GITHUB_PAT", "github_pat_0010", false},
      {"CI_JOB_JWT", "eyJhbGciOiJIUzI1NiJ9.e30.0011", false},
      {"MNEMONIC", "abandon abandon about 0012", false},
      {"PRIVATE_SEED", "seed-0013", false},
      {"wallet_seed_phrase", "seed-0014", false},
      {"ETH_PK", "0xabc0015", false},
      {"STRIPE_SK", "sk_live_0016", false},
      // Values that carry a password, whatever the name.
      {"DATABASE_URL", "jdbc:postgresql://db.example/app?user=u&password=pw-0017", false},
      {"PG_URI", "postgresql://u:pw-0018@db.example", false},
      {"MYSQL_DSN", "u:pw-0019@tcp(db.example:3306)/app", false},
      {"ODBC_CONNECTION", "Driver=pg;Server=db.example;Uid=u;Pwd=pw-0020", false},
      {"PG_CONNINFO", "host=db.example user=u password=pw-0021 dbname=app", false},
      {"MIRROR_SPACED", " https://u:pw-0022@git.example/repo.git", false},
      {"CURL_ARGS", "--url=https://u:pw-0023@git.example/", false},
      // What builds read, although a word above stands inside the name or the value.
      {"PKG_CONFIG_PATH", "/usr/lib/pkgconfig", true},
      {"MANPATH", "/usr/share/man", true},
      {"PYTHONPATH", "/opt/py", true},
      {"LD_LIBRARY_PATH", "/opt/lib", true},
      {"CDPATH", ".:/src", false},
      {"GOPATH", "/go", true},
      {"CLASSPATH", "/opt/classes", true},
      {"PATCH_LEVEL", "patch-level-3", false},
      {"GOPRIVATE", "git.corp.example/*", true},
      {"PYTHONHASHSEED", "0", true},
      {"DISK", "/dev/sda1", false},
      {"OLDPWD", "/", true},
      {"NODE_DIRS", "/usr/bin:/opt/node@18/bin", false},
      {"BASE_IMAGE", "debian:12@sha256:0123456789abcdef", false},
      {"GIT_REMOTE", "git@github.com:velmor/vmr.git", false},
      // Off the list, whatever they hold (a build does not read them).
      {"BW_SESSION", "bw-session-0031", false},
      {"OP_SESSION_my", "op-session-0032", false},
      {"WALLET", kKeypairArray, false},
      {"SOLANA_WALLET", "/keys/0033.json", false},
      {"SIGNER", "signer-0034", false},
      {"WALLETSEED", "seed-0035", false},
      {"ADMIN_PW", "pw-0036", false},
      {"DB_PW", "pw-0037", false},
      {"ENCRYPTION_PHRASE", "phrase-0038", false},
      {"COOKIE", "session=0039", false},
      {"LC_GITHUB_TOKEN", "ghp_0040", false},
      {"SETTINGS_JSON", "{\"openai_api_key\":\"sk-0041\"}", false},
      // On the list, or added by the user, but a value that holds a secret.
      {"CFLAGS", kKeypairArray, false},
      {"http_proxy", "http://u:pw-0042@proxy.example:3128", false},
      {"HTTPS_PROXY", "http://proxy.example:3128", true},
      {"NODE_OPTIONS", "{\"auth\":{\"api_token\":\"t-0043\"}}", false},
      {"ADDED_PLAIN", "plain-0044", true},
      {"ADDED_WORDS",
       "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
       "about",
       false},
      {"ADDED_SHORT_WORDS", "abandon ability able about", true},
      {"ADDED_NUMBERS", "1 2 3 4", true},
      {"FFLAGS", flags_with_key.c_str(), false},
      {"CXXFLAGS", flags_with_table.c_str(), true},
      {"CPPFLAGS", flags_with_hex_key.c_str(), false},
      {"LDFLAGS", flags_with_hex_key_upper.c_str(), false},
      {"RUSTFLAGS", "-C link-arg=-Ttext=0x400000 -C link-arg=--build-id=0xabcdef0123", true},
      // The program's own secrets, whatever the variables setting names, and their values under
      // another name.
      {"VELMOR_KEY", "velmor_sk_plain0050", false},
      {"VELMOR_WALLET_PASSWORD", "wallet-plain-0051", false},
      {"RH_PRIVATE_KEY", "rh-plain-0052", false},
      {"RH_DEPLOYER_KEY", "rh-plain-0053", false},
      {"TELEGRAM_BOT_TOKEN", "12345:tg-plain-0054", false},
      {"TGBOT_INTERNAL_SECRET", "chat-plain-0055", false},
      {"ADDED_COPY", "--label wallet-plain-0051", false},
      {"ADDED_SHORT_MATCH", "rh-plain", true},
  };
  std::vector<std::unique_ptr<testing::ScopedEnv>> env;
  for (const auto& row : rows) {
    env.push_back(std::make_unique<testing::ScopedEnv>(row.name, row.value));
  }
  testing::ScopedEnv added(
      "VELMOR_AGENT_SHELL_VARIABLES",
      "ADDED_PLAIN,ADDED_WORDS, ADDED_SHORT_WORDS,ADDED_NUMBERS,VELMOR_KEY,"
      "VELMOR_WALLET_PASSWORD,RH_PRIVATE_KEY,RH_DEPLOYER_KEY,TELEGRAM_BOT_TOKEN,"
      "TGBOT_INTERNAL_SECRET,ADDED_COPY,ADDED_SHORT_MATCH");
  // The shell's own working directory is passed on (bash keeps it when it is the real one).
  testing::ScopedEnv pwd("PWD", ctx_.workdir);
  const std::vector<std::string> passed = agent_child_environment();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string entry = std::string(row.name) + "=" + row.value;
    EXPECT_EQ(std::find(passed.begin(), passed.end(), entry) != passed.end(), row.shown);
  }
  EXPECT_NE(std::find(passed.begin(), passed.end(), "PWD=" + ctx_.workdir), passed.end());
  for (ShellConfinement mode : confinements()) {
    SCOPED_TRACE(mode == ShellConfinement::Sandbox ? "sandboxed" : "unconfined");
    ctx_.confinement = mode;
    const ToolResult r = call("bash", {{"cmd", "env"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_NE(r.text.find("\nPATH="), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("\nHOME="), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("\nPWD=" + ctx_.workdir + "\n"), std::string::npos) << r.text;
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      // bash starts without the OLDPWD it was given.
      if (std::string_view(row.name) == "OLDPWD") continue;
      const std::string line = "\n" + std::string(row.name) + "=" + row.value + "\n";
      EXPECT_EQ(r.text.find(line) != std::string::npos, row.shown);
      if (!row.shown) {
        EXPECT_EQ(r.text.find(row.value), std::string::npos);
        EXPECT_EQ(r.text.find(std::string(row.name) + "="), std::string::npos);
      }
    }
    // Nothing says what was left out.
    EXPECT_EQ(r.text.find("OPENAI"), std::string::npos) << r.text;
  }
}

// Under bubblewrap: writes land only in the working directory and private empty folders (/tmp,
// /var/tmp), never in a system folder, and the per-user folder and the Solana key folder show
// empty.
TEST_F(LocalToolsTest, BashSandboxConfinesWritesAndHidesKeys) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  // Outside /tmp, which the sandbox replaces anyway.
  std::string base = "/var/tmp/vmr-sandbox-XXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  fs::create_directories(base + "/config/velmor");
  fs::create_directories(base + "/home/.config/solana");
  std::ofstream(base + "/config/velmor/api_key") << "key-in-the-user-folder";
  std::ofstream(base + "/home/.config/solana/id.json") << "[1,2,3]";
  testing::ScopedEnv config("XDG_CONFIG_HOME", base + "/config");
  testing::ScopedEnv home("HOME", base + "/home");
  const std::string private_tmp = "/tmp/vmr-private-" + std::to_string(::getpid());
  const std::string system_file = "/etc/vmr-planted-" + std::to_string(::getpid());
  retake_secrets();

  ctx_.confinement = ShellConfinement::Sandbox;
  const ToolResult r = call(
      "bash",
      {{"cmd", "cat '" + base + "/config/velmor/api_key'; echo read=$?; ls -A '" + base +
                   "/home/.config/solana'; touch '" + base + "/planted'; touch " + system_file +
                   "; echo outside=$?; touch inside.txt; echo inside=$?; "
                   "touch '" +
                   private_tmp + "'; echo tmp=$?"}});
  EXPECT_EQ(r.text.find("key-in-the-user-folder"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("read=1\n"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("id.json"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("outside=1\n"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("inside=0\ntmp=0\n"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("[not sandboxed"), std::string::npos) << r.text;
  EXPECT_FALSE(fs::exists(base + "/planted"));
  EXPECT_FALSE(fs::exists(system_file));
  EXPECT_TRUE(fs::exists(at("inside.txt")));
  EXPECT_FALSE(fs::exists(private_tmp));
  fs::remove_all(base);
}

// A build in the sandbox works as it does outside: make in the work folder makes its folders and
// a repository, reads the caches of the read-only toolchain places and sees a variable the user
// adds; also with the key pair in the work folder and config.ini a link into it, which the sandbox
// hides and pins.
TEST_F(LocalToolsTest, BashSandboxedBuildStillWorks) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  std::string base = "/var/tmp/vmr-build-XXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  const std::string home = base + "/home";
  const std::string proj = home + "/proj";
  constexpr auto write = &testing::make_file;
  write(home + "/.cargo/registry/cache/index.txt", "crate-cache-4711\n");
  write(home + "/.npm/_cacache/index", "npm-cache-4711\n");
  write(proj + "/Makefile",
        "all:\n"
        "\tmkdir -p build\n"
        "\tcat $(HOME)/.cargo/registry/cache/index.txt $(HOME)/.npm/_cacache/index > build/out\n"
        "\techo \"flag=$(VELMOR_BUILD_FLAG)\" >> build/out\n");
  write(proj + "/wallet.json", secret_text("wallet"));
  write(proj + "/velmor.ini", "rpc_url = " + secret_text("config"));
  fs::create_directories(home + "/.config/velmor");
  fs::create_symlink(proj + "/velmor.ini", home + "/.config/velmor/config.ini");
  testing::ScopedEnv home_env("HOME", home);
  testing::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  testing::ScopedEnv keypair("VELMOR_KEYPAIR", proj + "/wallet.json");
  testing::ScopedEnv flag("VELMOR_BUILD_FLAG", "from-the-setting");
  testing::ScopedEnv added("VELMOR_AGENT_SHELL_VARIABLES", "VELMOR_BUILD_FLAG");
  auto ctx = local_tool_context(Settings(), proj);
  ASSERT_TRUE(ctx) << error_name(ctx.error());
  ctx_ = std::move(*ctx);
  ctx_.confinement = ShellConfinement::Sandbox;

  const ToolResult r =
      call("bash", {{"cmd",
                     "git init -q && make -s && cat build/out && mkdir target && echo new=ok; "
                     "cat wallet.json velmor.ini; touch ~/.npm/planted; echo cache=$?"}});
  EXPECT_NE(r.text.find("crate-cache-4711\nnpm-cache-4711\nflag=from-the-setting\nnew=ok\n"),
            std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("cache=1\n"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find(secret_text("wallet")), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find(secret_text("config")), std::string::npos) << r.text;
  EXPECT_TRUE(fs::is_directory(proj + "/.git"));
  EXPECT_TRUE(fs::is_directory(proj + "/target"));
  EXPECT_FALSE(fs::exists(home + "/.npm/planted"));
  EXPECT_EQ(testing::read_file(proj + "/wallet.json"), secret_text("wallet"));
  fs::remove_all(base);
}

// `write` and `edit` change what the sandboxed shell may change and nothing else, by the one rule
// of the sandbox's mounts: where a key pair named by VELMOR_KEYPAIR would be made, the folder that
// would hold it is read-only, also when it is the top of the work folder (whose entries stay
// writable, while nothing new can be made there); everywhere else the work folder is writable.
// A refusal says why: the key pair's own path is a secret, the rest a read-only place.
TEST_F(LocalToolsTest, WriteAndEditChangeWhatTheShellMayChange) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  std::string base = "/var/tmp/vmr-top-XXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  const std::string proj = base + "/home/proj";
  testing::make_file(proj + "/README", "readme\n");
  testing::make_file(proj + "/src/main.c", "int main;\n");
  testing::make_file(proj + "/keys/old.json", "[1]\n");
  fs::create_directory_symlink("src", proj + "/link");
  testing::ScopedEnv home("HOME", base + "/home");
  testing::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  // Why a tool may not write a path: a secret, or a read-only place that is no secret.
  const std::string secret = "Permission denied: a secret file";
  const std::string read_only = "Permission denied: a read-only place of the work folder";
  const struct {
    const char* name;
    std::string keypair;  // not made yet
    // And why they may not be changed; empty when they may.
    std::vector<std::pair<std::string, std::string>> paths;
  } layouts[] = {
      {"a key pair to be made at the top of the work folder",
       proj + "/newkey.json",
       {{"fresh.txt", read_only},
        {"build/out.o", read_only},
        {"newkey.json", secret},
        {"README", ""},
        {"src/new.c", ""},
        {"link/via.c", ""},
        {"keys/new.json", ""}}},
      {"a key pair to be made in a folder of it",
       proj + "/keys/new/dev.json",
       {{"keys/new/dev.json", secret},
        {"keys/other.json", read_only},
        {"keys/old.json", read_only},
        {"fresh.txt", ""},
        {"build/out.o", ""},
        {"README", ""}}},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    testing::ScopedEnv keypair("VELMOR_KEYPAIR", layout.keypair);
    auto ctx = local_tool_context(Settings(), proj);
    ASSERT_TRUE(ctx) << error_name(ctx.error());
    ctx_ = std::move(*ctx);
    ctx_.confinement = ShellConfinement::Sandbox;
    for (const auto& [rel, refusal] : layout.paths) {
      SCOPED_TRACE(rel);
      const bool changeable = refusal.empty();
      const std::string top = proj + "/" + rel.substr(0, rel.find('/'));
      const bool top_existed = fs::exists(top);
      const bool existed = fs::exists(at(rel));
      // The shell first; what it made is taken away again before the tools try.
      const ToolResult shell =
          call("bash", {{"cmd", "mkdir -p \"$(dirname " + rel + ")\" && touch " + rel}});
      EXPECT_EQ(shell.ok, changeable) << shell.text;
      if (!top_existed) {
        fs::remove_all(top);
      } else if (!existed) {
        fs::remove(at(rel));
      }
      const ToolResult written = call("write", {{"path", rel}, {"content", "x\n"}});
      EXPECT_EQ(written.ok, changeable) << written.text;
      if (!changeable) {
        EXPECT_EQ(written.text, "write: cannot write '" + rel + "': " + refusal);
        EXPECT_EQ(fs::exists(at(rel)), existed);
      }
      if (existed || changeable) {
        const ToolResult edited =
            call("edit", {{"path", rel}, {"old_string", "x\n"}, {"new_string", "y\n"}});
        EXPECT_EQ(edited.ok, changeable) << edited.text;
        if (!changeable) {
          EXPECT_EQ(edited.text, "edit: cannot open '" + rel + "': " + refusal);
        }
      }
      if (!top_existed) fs::remove_all(top);
    }
    EXPECT_FALSE(fs::exists(layout.keypair));
  }
  fs::remove_all(base);
}

// Another name of a secret (a hard link) where the sandbox shows nothing, the home folder, /tmp or
// XDG_RUNTIME_DIR, refuses no command (one in a folder it shows outside the working directory
// does: SecretAttacksTest). Each row runs in a child with a /tmp of its own, as small as a user's,
// so that the search through it ends well within its bound on a machine whose /tmp is full.
TEST_F(LocalToolsTest, BashLinksWhereTheShellDoesNotLookRefuseNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "machine: a /tmp of its own needs root";
  std::string base = "/var/tmp/vmr-unseen-XXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  const std::string home = base + "/home";
  const std::string key = home + "/.ssh/id_rsa";
  fs::create_directories(home + "/proj");
  fs::create_directories(home + "/.ssh");
  fs::create_directories(base + "/tmp");
  std::ofstream(key) << secret_text("ssh");
  testing::ScopedEnv home_env("HOME", home);
  testing::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", base + "/run");
  const struct {
    const char* name;
    std::string link;
  } rows[] = {
      {"the home folder", home + "/backup/id_rsa"},
      {"XDG_RUNTIME_DIR", base + "/run/id_rsa"},
      // Made before the child's /tmp is bound over it: a link cannot cross a mount.
      {"/tmp", base + "/tmp/backup/id_rsa"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::create_directories(fs::path(row.link).parent_path());
    fs::create_hard_link(key, row.link);
    const std::optional<std::string> outcome = testing::run_in_child_as(0, [&] {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount((base + "/tmp").c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0) {
        return std::string("no /tmp of its own");
      }
      auto ctx = local_tool_context(Settings(), home + "/proj");
      if (!ctx) return std::string(error_name(ctx.error()));
      ShellOptions options;
      options.workdir = ctx->workdir;
      options.secrets = ctx->secrets;
      const auto plan = shell_sandbox_plan(options, std::vector<std::string>{"/bin/true"});
      return plan ? std::string("runs") : plan.error();
    });
    EXPECT_EQ(outcome, "runs");
    fs::remove(row.link);
  }
  fs::remove_all(base);
}

// Whatever user runs vmr (root in CI), the sandboxed command has no capabilities: it can neither
// undo the mount that hides a secret nor make one, and /proc shows only its own processes, so no
// other process's environment (the agent's keys) can be read through it.
TEST_F(LocalToolsTest, BashSandboxHasNoCapabilities) {
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  std::string base = "/var/tmp/vmr-capabilities-XXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  fs::create_directories(base + "/home/.ssh");
  std::ofstream(base + "/home/.ssh/id_rsa") << secret_text("ssh");
  testing::ScopedEnv home("HOME", base + "/home");
  // In this process's environment only: the command's own leaves it out.
  testing::ScopedEnv key("VELMOR_KEY", "outside-key-4711");
  retake_secrets();
  ctx_.confinement = ShellConfinement::Sandbox;
  const std::string ssh = base + "/home/.ssh";
  const struct {
    const char* name;
    std::string cmd;
    std::string shown;  // in the result
  } rows[] = {
      {"no capability in effect", "grep CapEff /proc/self/status", "CapEff:\t0000000000000000\n"},
      {"umount of a hidden place fails",
       "umount " + ssh + " || umount -l " + ssh + " || echo kept; cat " + ssh + "/id_rsa",
       "kept\n"},
      {"umount of /proc fails", "umount -l /proc || echo kept", "kept\n"},
      {"mount fails", "mount -t tmpfs none " + ssh + " || echo kept", "kept\n"},
      {"/proc shows no process outside",
       "cat /proc/[0-9]*/environ 2>/dev/null | tr '\\0' '\\n' | grep -c outside-key",
       "--- stdout ---\n0\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ToolResult r = call("bash", {{"cmd", row.cmd}});
    EXPECT_NE(r.text.find(row.shown), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find(secret_text("ssh")), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("outside-key-4711\n"), std::string::npos) << r.text;
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace vmr::agent
