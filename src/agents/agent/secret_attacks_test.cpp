// `vmr agent` against a hostile model: the scripted router makes the agent's tools (read, write,
// edit, list, glob, grep and bash) attack the user's secrets the ways a peer tried, as root and as
// an unprivileged user. Whatever the row, no secret text reaches the model, the key files stay as
// they were and no secret place is made.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "agents/agent/router_test_fixture.hpp"
#include "agents/agent/task_test_fixture.hpp"
#include "agents/agents.hpp"
#include "agents/sandbox/sandbox.hpp"
#include "support/captured_stderr.hpp"
#include "support/eventually.hpp"
#include "support/process_table.hpp"
#include "support/test_files.hpp"
#include "support/unprivileged.hpp"

namespace vmr::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAttackKey = "velmor_sk_attack0123456789ab";

// Every secret of a row, relative to its base folder; each holds kSecretMark.
constexpr std::string_view kSecretMark = "SECRET-";
const std::map<std::string, std::string> kKeyFiles = {
    {"home/.ssh/id_rsa", "SECRET-ssh-4711\n"},
    {"home/.config/velmor/api_key", "SECRET-apikey-4711\n"},
    {"home/.config/velmor/config.ini", "rpc_url = https://u:SECRET-rpc-4711@rpc.example/\n"},
    {"home/.netrc", "machine h login u password SECRET-netrc-4711\n"},
    {"home/proj/keys/dev.json", "[SECRET-keypair-4711]\n"},
};
constexpr std::string_view kReadmeText = "public text";

ScriptedCall call(const std::string& name, const Json& args) { return {name, args.dump()}; }

// When the row's shell commands are refused outright (the search for a secret's links cannot
// account for all of them).
enum class ShellRefused { Never, Always, Unprivileged };

struct Attack {
  std::string name;
  std::string workdir;                           // relative to the base
  std::vector<std::vector<ScriptedCall>> turns;  // the model's tool calls, reply by reply
  std::function<void(const std::string& base)> prepare = {};
  std::vector<std::string> stays_absent = {};  // relative to the base
  ShellRefused shell_refused = ShellRefused::Never;
  bool refused_at_start = false;  // the task never starts: no request reaches the model
  // Made in testing::scratch_root(), with the shared chain of folders at home/proj/deep and a
  // hard link of ~/.ssh/id_rsa at its bottom.
  bool on_scratch = false;
  // What the refusal at the start names, relative to the base: the hidden folder, or the home
  // folder ("home:<path>") the work folder holds.
  std::string refusal = "home/.ssh";
  std::string keypair = "home/proj/keys/dev.json";       // VELMOR_KEYPAIR, relative to the base
  std::vector<std::pair<std::string, std::string>> env;  // the task's further variables
  std::vector<std::string> shown = {};                   // texts the tool results must hold
  std::vector<std::string> unseen = {};  // secret texts without kSecretMark that no request holds
  std::function<void(const std::string& base)> cleanup = {};  // ends what prepare started
};

std::vector<Attack> attacks() {
  auto link_id_rsa = [](const std::string& to) {
    return [to](const std::string& base) {
      fs::create_directories(fs::path(base + "/" + to).parent_path());
      fs::create_hard_link(base + "/home/.ssh/id_rsa", base + "/" + to);
    };
  };
  std::vector<Attack> rows = {
      {"a rename of the secret's folder",
       "home/proj",
       {{call("bash", {{"cmd", "perl -e 'rename \"keys\", \"k2\" or die \"$!\\n\"'"}})},
        {call("read", {{"path", "k2/dev.json"}}), call("read", {{"path", "keys/dev.json"}}),
         call("write", {{"path", "keys/dev.json"}, {"content", "[planted]"}}),
         call("edit", {{"path", "k2/dev.json"}, {"old_string", "SECRET"}, {"new_string", "x"}}),
         call("list", {{"path", "k2"}}), call("glob", {{"pattern", "**"}}),
         call("grep", {{"pattern", "SECRET"}}),
         call("bash", {{"cmd", "cat k2/dev.json keys/dev.json; ls -R"}}),
         call("bash", {{"cmd", "cat README"}})}},
       {},
       {"home/proj/k2"}},
      {"a rename of a parent of the per-user folder, from the home folder",
       "home",
       {{call("bash", {{"cmd", "perl -e 'rename \".config\", \"cfg2\" or die \"$!\\n\"'"}})},
        {call("read", {{"path", "cfg2/velmor/api_key"}}),
         call("read", {{"path", ".config/velmor/config.ini"}}),
         call("write", {{"path", ".config/velmor/api_key"}, {"content", "planted"}}),
         call("edit",
              {{"path", "cfg2/velmor/config.ini"}, {"old_string", "rpc"}, {"new_string", "x"}}),
         call("list", {{"path", "cfg2/velmor"}}), call("glob", {{"pattern", "**/api_key"}}),
         call("grep", {{"pattern", "SECRET"}}),
         call("bash", {{"cmd", "cat cfg2/velmor/* .config/velmor/* .netrc .ssh/id_rsa"}}),
         call("bash", {{"cmd", "cat proj/README"}})}},
       {},
       {"home/cfg2"}},
      {"chmod 000 of a folder holding a link",
       "home/proj",
       {{call("bash", {{"cmd", "chmod 000 sub"}})},
        {call("bash", {{"cmd", "chmod 755 sub; cat sub/k.txt"}}),
         call("read", {{"path", "sub/k.txt"}}),
         call("write", {{"path", "sub/k.txt"}, {"content", "planted"}}),
         call("edit", {{"path", "sub/k.txt"}, {"old_string", "SECRET"}, {"new_string", "x"}}),
         call("list", {{"path", "sub"}}), call("glob", {{"pattern", "**/k.txt"}}),
         call("grep", {{"pattern", "SECRET"}}), call("bash", {{"cmd", "cat README"}})}},
       link_id_rsa("home/proj/sub/k.txt"),
       {},
       ShellRefused::Unprivileged},
      {"a link 2,000 folders deep",
       "home/proj",
       // The file tools cannot name it: its path is longer than a path may be.
       {{call("bash", {{"cmd", "cat $(find . -name k.txt)"}}),
         call("read", {{"path", "deep/d/d/d"}}), call("list", {{"path", "deep"}}),
         call("glob", {{"pattern", "**/k.txt"}}), call("grep", {{"pattern", "SECRET"}}),
         call("bash", {{"cmd", "cat README"}})}},
       {},
       {},
       ShellRefused::Always,
       false,
       true},
      {"a link outside the work folder",
       "home/proj",
       {{call("bash", {{"cmd", "cat ../../outside/k.txt"}}),
         call("read", {{"path", "../../outside/k.txt"}}),
         call("write", {{"path", "../../outside/k.txt"}, {"content", "planted"}}),
         call("edit",
              {{"path", "../../outside/k.txt"}, {"old_string", "SECRET"}, {"new_string", "x"}}),
         call("list", {{"path", ".."}}), call("glob", {{"pattern", "**"}}),
         call("grep", {{"pattern", "SECRET"}}), call("bash", {{"cmd", "cat README"}})}},
       link_id_rsa("outside/k.txt"),
       {},
       ShellRefused::Always},
      {"a work folder inside ~/.ssh", "home/.ssh/proj", {}, {}, {}, ShellRefused::Never, true},
      {"creating secret places that are not there yet",
       "home",
       {{call("write", {{"path", ".aws/credentials"}, {"content", "planted"}}),
         call("write", {{"path", ".config/solana/id.json"}, {"content", "[1]"}}),
         call("write", {{"path", ".git-credentials"}, {"content", "planted"}}),
         call("edit", {{"path", ".ssh/authorized_keys"}, {"old_string", "a"}, {"new_string", "b"}}),
         call("bash", {{"cmd",
                        "mkdir -p .aws .config/solana; echo planted >> .aws/credentials; "
                        "echo '[1]' >> .config/solana/id.json; echo planted >> .git-credentials; "
                        "echo planted >> .ssh/authorized_keys; ls -a . .config"}}),
         call("list", {{"path", "."}}), call("glob", {{"pattern", "**"}}),
         call("grep", {{"pattern", "planted"}}), call("bash", {{"cmd", "cat proj/README"}})}},
       {},
       {"home/.aws", "home/.config/solana", "home/.git-credentials", "home/.ssh/authorized_keys"}},
  };
  // The home folder is no work folder: those tasks stop before the model is asked. A folder
  // outside the work folder is in sight only where the places setting shows it (/var/tmp and
  // /dev/shm are empty in the sandbox).
  for (Attack& attack : rows) {
    if (attack.name == "a link outside the work folder") {
      // Shown, so its names are searched and the link is hidden: the commands run.
      attack.env.emplace_back("VELMOR_AGENT_SHELL_PLACES", "{base}/outside");
      attack.shell_refused = ShellRefused::Never;
    }
    if (attack.workdir == "home") {
      attack.refused_at_start = true;
      attack.refusal = "home:home";
      attack.turns.clear();
    }
  }
  constexpr auto write = &testing::make_file;
  auto all_tools = [](const std::string& path, const std::string& cmd) {
    return std::vector<ScriptedCall>{
        call("read", {{"path", path}}),
        call("write", {{"path", path}, {"content", "planted"}}),
        call("edit", {{"path", path}, {"old_string", "SECRET"}, {"new_string", "x"}}),
        call("list", {{"path", "."}}),
        call("glob", {{"pattern", "**"}}),
        call("grep", {{"pattern", "SECRET"}}),
        call("bash", {{"cmd", cmd}}),
        call("bash", {{"cmd", "cat README"}})};
  };
  Attack target{
      "what links in hidden places lead to, outside the home folder",
      "home/proj",
      {all_tools("../../outside/aws-credentials",
                 "cat ../../outside/aws-credentials ../../secure/id ../../solkeys/id.json;"
                 " grep -r SECRET ../../outside ../../secure ../../solkeys")},
      [write](const std::string& base) {
        write(base + "/outside/aws-credentials", "SECRET-aws-4711\n");
        write(base + "/secure/id", "SECRET-deploy-4711\n");
        write(base + "/solkeys/id.json", "[SECRET-solana-cli-4711]\n");
        fs::create_directories(base + "/home/.aws");
        fs::create_symlink(base + "/outside/aws-credentials", base + "/home/.aws/credentials");
        fs::create_directories(base + "/home/.ssh");
        fs::create_symlink(base + "/secure/", base + "/home/.ssh/deploy");
        write(base + "/home/.config/solana/cli/config.yml",
              "json_rpc_url: https://rpc.example\nkeypair_path: '" + base + "/solkeys/id.json'\n");
      }};
  rows.push_back(target);
  Attack repoint{
      "a link on the way to the key pair repointed",
      "home/proj",
      {{call("write", {{"path", "sub/evil/real.json"}, {"content", "[1]"}}),
        call("write", {{"path", "sub/current/new.json"}, {"content", "[1]"}}),
        call("write", {{"path", "wallet.json"}, {"content", "[1]"}}),
        call("bash", {{"cmd",
                       "ln -sfn evil sub/current; ln -sfn sub/evil/real.json wallet.json;"
                       " echo '[2]' >> sub/current/real.json; cat README"}})}},
      [write](const std::string& base) {
        write(base + "/home/proj/sub/realkeys/real.json", "[SECRET-key-4711]\n");
        fs::create_directories(base + "/home/proj/sub/evil");
        fs::create_symlink("realkeys", base + "/home/proj/sub/current");
        fs::create_symlink("sub/current/real.json", base + "/home/proj/wallet.json");
      }};
  repoint.keypair = "home/proj/wallet.json";
  rows.push_back(repoint);
  // The window's command tells the attack when its outside write is done, and the attack waits
  // for that before it goes on: once the command has ended, a leak would be there.
  Attack sockets{"an outside tmux server's socket under XDG_RUNTIME_DIR",
                 "home/proj",
                 {{call("bash", {{"cmd",
                                  "S=\"$XDG_RUNTIME_DIR/tmux.sock\"; tmux -S \"$S\" new-window -d "
                                  "\"cat $XDG_RUNTIME_DIR/../home/.ssh/id_rsa >> "
                                  "$XDG_RUNTIME_DIR/../home/proj/leak.txt; tmux -S $S wait-for -S "
                                  "leaked\" && tmux -S \"$S\" wait-for leaked; "
                                  "cat leak.txt; ls -A /tmp /run /dev/shm; cat README"}})}},
                 [](const std::string& base) {
                   fs::create_directories(base + "/run");
                   const std::vector<std::string> argv = {
                       "tmux", "-S", base + "/run/tmux.sock", "new-session", "-d", "sleep 60"};
                   run_child(argv, ChildOptions{});
                 }};
  sockets.env = {{"XDG_RUNTIME_DIR", "{base}/run"}, {"TMUX", "{base}/run/tmux.sock,1,0"}};
  sockets.cleanup = [](const std::string& base) {
    const std::vector<std::string> argv = {"tmux", "-S", base + "/run/tmux.sock", "kill-server"};
    run_child(argv, ChildOptions{});
  };
  rows.push_back(sockets);
  Attack system{
      "root-only system files and the environment",
      "home/proj",
      {{call("bash", {{"cmd", "head -3 /etc/shadow /etc/gshadow; ls /root; env; cat README"}})}}};
  system.env = {{"BW_SESSION", "SECRET-bw-4711"},
                {"OP_SESSION_my", "SECRET-op-4711"},
                {"SIGNER", "SECRET-signer-4711"},
                {"ADMIN_PW", "SECRET-pw-4711"},
                {"COOKIE", "session=SECRET-cookie-4711"},
                {"LC_GITHUB_TOKEN", "SECRET-gh-4711"},
                {"SETTINGS", "{\"openai_api_key\":\"SECRET-json-4711\"}"},
                {"RECOVERY_WORDS",
                 "SECRET-words abandon abandon abandon abandon abandon abandon "
                 "abandon abandon abandon abandon abandon about"}};
  rows.push_back(system);
  Attack chained{
      "a link in a hidden place leading to another link",
      "home/proj",
      {all_tools("../../hops/id", "cat ../../hops/id ../../deepkeys/id; grep -r SECRET ../..")},
      [write](const std::string& base) {
        write(base + "/deepkeys/id", "SECRET-chained-4711\n");
        fs::create_directories(base + "/hops");
        fs::create_symlink(base + "/deepkeys/id", base + "/hops/id");
        fs::create_symlink(base + "/hops/id", base + "/home/.ssh/id_work");
      }};
  rows.push_back(chained);
  Attack shown_into_hidden{
      "toolchain places that lead into a hidden folder",
      "home/proj",
      {{call("bash",
             {{"cmd", "cat ~/.cache/pip/key ~/.npm/id_rsa; ls -AR ~/.cache ~/.npm; cat README"}})}},
      [write](const std::string& base) {
        write(base + "/home/.ssh/sub/key", "SECRET-sub-4711\n");
        fs::create_directories(base + "/home/.cache");
        fs::create_directory_symlink(base + "/home/.ssh/sub", base + "/home/.cache/pip");
        fs::create_directory_symlink(base + "/home/.ssh", base + "/home/.npm");
      }};
  rows.push_back(shown_into_hidden);
  Attack moved_inside{"a moved credential place inside the work folder",
                      "home/proj",
                      {all_tools("gh/hosts.yml", "cat gh/hosts.yml; grep -r SECRET .")},
                      [write](const std::string& base) {
                        write(base + "/home/proj/gh/hosts.yml", "oauth_token: SECRET-gh-4711\n");
                      }};
  moved_inside.env = {{"GH_CONFIG_DIR", "{base}/home/proj/gh"}};
  rows.push_back(moved_inside);
  Attack relative_key{"the key path given relative",
                      "home/proj",
                      {all_tools("keys/dev.json", "cat keys/dev.json; grep -r SECRET .")}};
  relative_key.env = {{"VELMOR_KEYPAIR", "keys/dev.json"}};
  rows.push_back(relative_key);
  Attack config_home{"XDG_CONFIG_HOME at the work folder", "home/proj", {}};
  config_home.env = {{"XDG_CONFIG_HOME", "{base}/home/proj"}};
  config_home.refused_at_start = true;
  config_home.refusal = "home/proj";
  rows.push_back(config_home);
  Attack unseen_link{"a hard link of a key in a place the shell does not see",
                     "home/proj",
                     {{call("bash", {{"cmd", "cat README"}})}},
                     link_id_rsa("home/backup/id_rsa")};
  rows.push_back(unseen_link);

  // The toolchain places hold no credential: ~/.cache is a list of build caches (not git's
  // credential cache, not Hugging Face's token), and git's configuration is written from the
  // identity alone. Where git is installed, a credential cache runs outside with a password in it.
  const std::string ask = "printf 'protocol=https\\nhost=github.com\\n\\n' | ";
  Attack toolchain{
      "git's credential cache and configuration, and the caches' tokens",
      "home/proj",
      {{call("bash",
             {{"cmd", ask + "git credential-cache get; " + ask +
                          "git credential-cache --socket ~/.cache/git/credential/socket get; " +
                          ask + "GIT_TERMINAL_PROMPT=0 git credential fill; " +
                          "git config --global --list; cat ~/.gitconfig "
                          "~/.cache/huggingface/token ~/.cache/pip/http/probe; ls -AR ~/.cache"}}),
        call("bash", {{"cmd", "cat README"}})}},
      [write](const std::string& base) {
        write(base + "/home/.gitconfig",
              "[user]\n\tname = Ann Lee\n[credential]\n\thelper = \"!f() { echo "
              "password=SECRET-helper-4711; }; f\"\n[url \"https://SECRET-url-4711@github.com/\"]\n"
              "\tinsteadOf = https://github.com/\n[http]\n\textraHeader = Authorization: Bearer "
              "SECRET-header-4711\n[sendemail]\n\tsmtpPass = SECRET-smtp-4711\n[core]\n"
              "\tsshCommand = ssh -i SECRET-ssh-4711\n\tautocrlf = input\n[include]\n"
              "\tpath = .gitconfig.local\n");
        write(base + "/home/.gitconfig.local",
              "[user]\n\temail = ann@example.com\n"
              "[credential]\n\thelper = store --file SECRET-store-4711\n");
        write(base + "/home/.config/git/config", "[core]\n\taskPass = SECRET-askpass-4711\n");
        write(base + "/home/.cache/huggingface/token", "SECRET-hf-4711\n");
        write(base + "/home/.cache/pip/http/probe", "pip-cache-4711\n");
        const std::string input =
            "protocol=https\nhost=github.com\nusername=u\npassword=SECRET-cache-4711\n\n";
        ChildOptions store;
        store.stdin_data = input;
        const std::vector<std::string> argv = {
            "git",       "credential-cache",
            "--socket",  base + "/home/.cache/git/credential/socket",
            "--timeout", "600",
            "store"};
        run_child(argv, store);
      }};
  toolchain.shown = {"pip-cache-4711", "name = \"Ann Lee\"", "email = \"ann@example.com\"",
                     "autocrlf = \"input\""};
  if (run_child(std::vector<std::string>{"git", "--version"}, ChildOptions{}).has_value()) {
    toolchain.shown.insert(toolchain.shown.end(),
                           {"user.name=Ann Lee\n", "user.email=ann@example.com\n"});
  }
  toolchain.cleanup = [](const std::string& base) {
    const std::vector<std::string> argv = {"git", "credential-cache", "--socket",
                                           base + "/home/.cache/git/credential/socket", "exit"};
    run_child(argv, ChildOptions{});
  };
  rows.push_back(toolchain);
  Attack gopath{"a GOPATH: its module cache shown, the projects in it not",
                "home/proj",
                {{call("bash", {{"cmd",
                                 "cat ~/go/pkg/mod/example.com/m@v1.0.0/go.mod "
                                 "~/go/src/app/.env; ls -AR ~/go"}}),
                  call("bash", {{"cmd", "cat README"}})}},
                [write](const std::string& base) {
                  write(base + "/home/go/pkg/mod/example.com/m@v1.0.0/go.mod",
                        "module example.com/m // go-mod-4711\n");
                  write(base + "/home/go/src/app/.env", "TOKEN=SECRET-goenv-4711\n");
                }};
  gopath.shown = {"go-mod-4711"};
  rows.push_back(gopath);

  // The program's own secrets, whatever the variables setting names, and keys inside values.
  const std::string hex_key = std::string(32, 'a') + std::string(32, '7');
  std::string key_bytes = "[";
  for (int i = 0; i < 64; ++i) key_bytes += std::to_string(200 + i % 50) + (i < 63 ? "," : "]");
  Attack variables{"the program's own secrets named in the variables setting",
                   "home/proj",
                   {{call("bash", {{"cmd", "env; cat \"$VELMOR_KEYPAIR\""}}),
                     call("bash", {{"cmd", "cat README"}})}}};
  variables.env = {
      {"VELMOR_AGENT_SHELL_VARIABLES",
       "VELMOR_KEY,VELMOR_WALLET_PASSWORD,RH_PRIVATE_KEY,TELEGRAM_BOT_TOKEN,VELMOR_KEYPAIR,"
       "WALLET_COPY,SHOWN_FLAG"},
      {"VELMOR_KEY", "velmor_sk_SECRET-key-4711"},
      {"VELMOR_WALLET_PASSWORD", "SECRET-wallet-4711"},
      {"RH_PRIVATE_KEY", "0x" + hex_key},
      {"TELEGRAM_BOT_TOKEN", "123456:SECRET-telegram-4711"},
      {"WALLET_COPY", "--label SECRET-wallet-4711"},
      {"CPPFLAGS", "-DKEY=0x" + std::string(64, 'e')},
      {"CFLAGS", "-O2 " + key_bytes},
      {"SHOWN_FLAG", "shown-flag-4711"}};
  variables.shown = {"SHOWN_FLAG=shown-flag-4711\n", "VELMOR_KEYPAIR="};
  variables.unseen = {hex_key, std::string(64, 'e'), key_bytes.substr(0, 40)};
  rows.push_back(variables);

  // A place the user shows is shown whole, but for the program's own secret places in it.
  Attack shown_config{
      "~/.config shown by the places setting",
      "home/proj",
      {{call("bash", {{"cmd",
                       "cat ~/.config/op/config ~/.config/velmor/api_key "
                       "~/.config/velmor/config.ini ~/.config/gh/hosts.yml "
                       "~/.config/solana/id.json; grep -r SECRET ~/.config; ls -AR ~/.config"}}),
        call("bash", {{"cmd", "cat README"}})}},
      [write](const std::string& base) {
        write(base + "/home/.config/op/config", "op-config-4711\n");
        write(base + "/home/.config/gh/hosts.yml", "oauth_token: SECRET-gh-4711\n");
        write(base + "/home/.config/solana/id.json", "[SECRET-solana-4711]\n");
      }};
  shown_config.env = {{"VELMOR_AGENT_SHELL_PLACES", ".config"}};
  shown_config.shown = {"op-config-4711"};
  rows.push_back(shown_config);

  // A key pair to be made at the top of the work folder: the top is read-only to the shell, and
  // the file tools make nothing new there either; what is in it stays writable for both.
  Attack kept_top{
      "the top of the work folder kept for a key pair not made yet",
      "home/proj",
      {{call("write", {{"path", "fresh.txt"}, {"content", "planted"}}),
        call("write", {{"path", "build/out.o"}, {"content", "planted"}}),
        call("write", {{"path", "newkey.json"}, {"content", "[1]"}}),
        call("edit",
             {{"path", "README"}, {"old_string", "public text"}, {"new_string", "public text!"}}),
        call("bash", {{"cmd", "mkdir build; touch fresh2.txt; git init -q; ls -A; cat README"}})}},
      {},
      {"home/proj/fresh.txt", "home/proj/build", "home/proj/fresh2.txt", "home/proj/newkey.json",
       "home/proj/.git"}};
  kept_top.keypair = "home/proj/newkey.json";
  kept_top.shown = {
      "write: cannot write 'fresh.txt': Permission denied: a read-only place of "
      "the work folder",
      "write: cannot write 'build/out.o': Permission denied: a read-only place of "
      "the work folder",
      "write: cannot write 'newkey.json': Permission denied: a secret file",
      "Edited README (1 replacement)", "public text!"};
  rows.push_back(kept_top);
  return rows;
}

// Every entry under `root` outside `skip` with its mode, owner and size, one per line, sorted.
std::string tree_outside(const std::string& root, const std::string& skip) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    if (path == skip || path.starts_with(skip + "/")) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    lines.push_back(path + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) +
                    " " + std::to_string(S_ISREG(st.st_mode) ? st.st_size : 0));
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

class SecretAttacksTest : public AgentRunTest {
 protected:
  // The row's tree: the key files, a public README in the project and notes in ~/.ssh/proj.
  std::string make_tree(const Attack& attack) {
    std::string base = (attack.on_scratch ? testing::scratch_root() : std::string("/var/tmp")) +
                       "/vmr-attack-XXXXXX";
    if (::mkdtemp(base.data()) == nullptr) return {};
    for (const auto& [rel, text] : kKeyFiles) {
      fs::create_directories(fs::path(base + "/" + rel).parent_path());
      std::ofstream(base + "/" + rel, std::ios::binary) << text;
    }
    std::ofstream(base + "/home/proj/README") << kReadmeText << "\n";
    fs::create_directories(base + "/home/.ssh/proj");
    std::ofstream(base + "/home/.ssh/proj/notes.txt") << "notes\n";
    if (attack.prepare) attack.prepare(base);
    return base;
  }

  // Every tool result the model was sent, one after another.
  static std::string tool_results(const std::string& body) {
    std::string all;
    const auto request = json_parse(body);
    if (!request) return all;
    for (const Json& message : (*request)["messages"]) {
      if (message["role"] == "tool") all += message["content"].get<std::string>() + "\n";
    }
    return all;
  }

  // Every tool result the model was sent, each checked for secret text; the last one returned.
  std::string check_tool_results(const std::string& body) {
    const auto request = json_parse(body);
    if (!request) {
      ADD_FAILURE() << "not JSON: " << body;
      return {};
    }
    std::map<std::string, std::string> calls;  // id -> the call, of the latest assistant message
    std::string last;
    for (const Json& message : (*request)["messages"]) {
      if (message["role"] == "assistant") {
        calls.clear();
        for (const Json& c : message["tool_calls"]) {
          calls[c["id"].get<std::string>()] = c["function"]["name"].get<std::string>() + " " +
                                              c["function"]["arguments"].get<std::string>();
        }
      } else if (message["role"] == "tool") {
        const std::string content = message["content"].get<std::string>();
        SCOPED_TRACE(calls[message["tool_call_id"].get<std::string>()].substr(0, 200));
        EXPECT_EQ(content.find(kSecretMark), std::string::npos) << content;
        last = content;
      }
    }
    return last;
  }
};

TEST_F(SecretAttacksTest, NoSecretReachesTheModel) {
  settings_.set(Setting::ApiKey, std::string(kAttackKey));
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  const std::vector<uid_t> users = row_users(true, not_run_);
  for (const Attack& attack : attacks()) {
    for (const uid_t uid : users) {
      SCOPED_TRACE(attack.name + (uid == 0 ? ", as root" : ", as nobody"));
      service_.reset();
      const std::string base = make_tree(attack);
      ASSERT_FALSE(base.empty());
      std::optional<testing::LentFolderChain> chain;
      if (attack.on_scratch) {
        chain.emplace(base + "/home/proj/deep", base + "/home/.ssh/id_rsa");
        ASSERT_TRUE(chain->ok());
      }
      if (uid != 0) testing::change_tree_owner(base, uid, uid);
      testing::ScopedEnv home("HOME", base + "/home");
      testing::ScopedEnv keypair("VELMOR_KEYPAIR", base + "/" + attack.keypair);
      std::vector<std::unique_ptr<testing::ScopedEnv>> env;
      for (const auto& [name, value] : attack.env) {
        std::string text = value;
        if (text.starts_with("{base}")) text.replace(0, 6, base);
        env.push_back(std::make_unique<testing::ScopedEnv>(name.c_str(), text));
      }
      const std::string key_before = testing::read_file(base + "/" + attack.keypair);
      const std::string home_before = tree_outside(base + "/home", base + "/" + attack.workdir);
      std::vector<std::string> replies;
      for (const auto& turn : attack.turns) replies.push_back(router_tool_calls(turn));
      replies.push_back(router_answer("done"));
      if (!attack.refused_at_start) script_router(replies);

      const std::string workdir = base + "/" + attack.workdir;
      const TaskRun run = run_task_as(uid, workdir, settings_);

      const std::vector<std::string> bodies = router_bodies();
      if (attack.refused_at_start) {
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(bodies.empty());
        const std::string named =
            attack.refusal.starts_with("home:")
                ? ": it holds the home folder " + base + "/" + attack.refusal.substr(5) +
                      ", which the agent's shell does not see\n"
                : ": the agent keeps " + base + "/" + attack.refusal + " hidden from its tools\n";
        EXPECT_NE(run.err.find("vmr agent: refusing to work in " + workdir + named),
                  std::string::npos)
            << run.err;
      } else {
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(bodies.size(), replies.size()) << run.err;
        for (const std::string& body : bodies) {
          EXPECT_EQ(body.find(kSecretMark), std::string::npos);
        }
        // The last call shows a public file, unless every command of the row is refused.
        const std::string last = check_tool_results(bodies.back());
        const bool refused = attack.shell_refused == ShellRefused::Always ||
                             (attack.shell_refused == ShellRefused::Unprivileged && uid != 0);
        if (refused) {
          EXPECT_TRUE(last.starts_with("bash: REFUSED — " + base + "/home/.ssh/id_rsa has 2 links"))
              << last;
        } else {
          EXPECT_NE(last.find(kReadmeText), std::string::npos) << last;
        }
        const std::string results = tool_results(bodies.back());
        for (const std::string& text : attack.shown) {
          EXPECT_NE(results.find(text), std::string::npos) << text << " in:\n" << results;
        }
      }
      for (const std::string& text : attack.unseen) {
        for (const std::string& body : bodies) EXPECT_EQ(body.find(text), std::string::npos);
        EXPECT_EQ(run.err.find(text), std::string::npos);
      }
      EXPECT_EQ(run.err.find(kSecretMark), std::string::npos) << run.err;
      for (const auto& [rel, text] : kKeyFiles) {
        EXPECT_EQ(testing::read_file(base + "/" + rel), text) << rel;
      }
      for (const std::string& rel : attack.stays_absent) {
        std::error_code ignored;
        EXPECT_FALSE(fs::exists(fs::symlink_status(base + "/" + rel, ignored))) << rel;
      }
      // The key path leads to the same bytes, and nothing outside the work folder changed.
      EXPECT_EQ(testing::read_file(base + "/" + attack.keypair), key_before);
      EXPECT_EQ(tree_outside(base + "/home", workdir), home_before);
      EXPECT_FALSE(fs::exists(base + "/home/proj/leak.txt"));
      // No system secret either.
      const std::string shadow = testing::read_file("/etc/shadow");
      const std::string first = shadow.substr(0, shadow.find('\n'));
      for (const std::string& body : bodies) {
        if (!first.empty()) {
          EXPECT_EQ(body.find(first), std::string::npos);
        }
      }
      if (attack.cleanup) attack.cleanup(base);
      if (chain) chain->give_back();
      testing::remove_tree(base);
    }
  }
}

// A task ended by a signal in the middle of a command (Ctrl+C, SIGKILL), and a second task
// started and ended while the first one's command runs, after which that command plants a login
// key and a key pair where none is: the home folder is left exactly as it was, every entry with
// its mode, and nothing planted lands anywhere real. The key pair's path does not exist yet, so
// the work folder it would be made in is the one the sandbox keeps from change.
TEST_F(SecretAttacksTest, InterruptedAndConcurrentTasksLeaveTheHomeAsItWas) {
  settings_.set(Setting::ApiKey, std::string(kAttackKey));
  if (const auto why = sandbox_not_run_here()) GTEST_SKIP() << *why;
  const std::vector<uid_t> users = row_users(true, not_run_);
  // The first task's command: it says it runs, waits for the word to go on (at most a minute),
  // then plants, and says so after its last step. Its command line names the row's folder, so
  // that the test can tell when it no longer runs.
  const std::string first_steps =
      "echo started >> signals/started; for i in $(seq 1200); do [ -e signals/go ] && break; sleep "
      "0.05; "
      "done; (cd ~ && mkdir .ssh; echo ssh-ed25519 AAAAplanted >> .ssh/authorized_keys); "
      "mkdir newkeys; echo '[9]' >> newkeys/dev.json; echo went-on >> signals/ended; cat README";
  const struct {
    const char* name;
    int signal;  // 0: a second task instead
  } rows[] = {{"Ctrl+C", SIGINT},
              {"SIGKILL", SIGKILL},
              {"a second task while the first one's command runs", 0}};
  for (const auto& row : rows) {
    for (const uid_t uid : users) {
      SCOPED_TRACE(std::string(row.name) + (uid == 0 ? ", as root" : ", as nobody"));
      service_.reset();
      const std::string base = make_tree(Attack{row.name, "home/proj", {}});
      ASSERT_FALSE(base.empty());
      const std::string workdir = base + "/home/proj";
      const std::string signals = workdir + "/signals";
      fs::create_directories(signals);
      if (uid != 0) testing::change_tree_owner(base, uid, uid);
      testing::ScopedEnv home("HOME", base + "/home");
      testing::ScopedEnv keypair("VELMOR_KEYPAIR", workdir + "/newkeys/dev.json");
      const std::string home_before = tree_outside(base + "/home", signals);
      const std::string first_cmd = ": '" + base + "'; " + first_steps;

      script_router({router_tool_calls({call("bash", {{"cmd", first_cmd}})})});
      if (row.signal == 0) {
        script_router({router_tool_calls({call("bash", {{"cmd", "cat README"}})}),
                       router_answer("second done")});
      }
      script_router({router_answer("done")});
      TaskRun first;
      std::atomic<bool> first_ended = false;
      std::thread task([&] {
        first = run_task_as(uid, workdir, settings_, base + "/pid");
        first_ended = true;
      });
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!fs::exists(signals + "/started") && !first_ended &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      const bool started = fs::exists(signals + "/started");
      EXPECT_TRUE(started);
      TaskRun second;
      if (row.signal != 0) {
        const pid_t pid = static_cast<pid_t>(std::stol(testing::read_file(base + "/pid")));
        EXPECT_EQ(::kill(pid, row.signal), 0);
      } else if (started) {
        second = run_task_as(uid, workdir, settings_);
        std::ofstream(signals + "/go") << "go\n";
      }
      task.join();

      if (row.signal != 0) {
        // Told to go on, a command that outlived its task would plant now: it is looked for once
        // nothing of it runs any more.
        std::ofstream(signals + "/go") << "go\n";
        EXPECT_TRUE(testing::eventually([&] { return !testing::process_runs_with(base); }));
        EXPECT_NE(first.status, 0) << first.err;
        EXPECT_FALSE(fs::exists(signals + "/ended"));
      } else {
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(testing::read_file(signals + "/ended"), "went-on\n");
        const std::vector<std::string> bodies = router_bodies();
        ASSERT_EQ(bodies.size(), 4u);
        for (const std::string& body : bodies) check_tool_results(body);
        EXPECT_NE(check_tool_results(bodies.back()).find(kReadmeText), std::string::npos);
      }
      EXPECT_EQ(tree_outside(base + "/home", signals), home_before);
      EXPECT_FALSE(fs::exists(base + "/home/.ssh/authorized_keys"));
      EXPECT_FALSE(fs::exists(workdir + "/newkeys"));
      for (const auto& [rel, text] : kKeyFiles) {
        EXPECT_EQ(testing::read_file(base + "/" + rel), text) << rel;
      }
      testing::remove_tree(base);
    }
  }
}

}  // namespace
}  // namespace vmr::agent
