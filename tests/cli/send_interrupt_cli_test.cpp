// Ctrl-C while a transaction is pending, as a user at a terminal meets it: the signal reaches the
// whole foreground process group (vmr and its curl), and vmr names the signature that may still
// land before it ends with the interrupt's exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/base58.hpp"
#include "support/keypair_files.hpp"
#include "support/local_node.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// Starts vmr as the leader of a process group of its own (a terminal's foreground job), its
// standard error going to `err_path`; its process id, or -1.
pid_t start_job(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const std::string& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<std::string> argv{vmr_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envs = vmr_environment(env);
  std::vector<char*> av, ev;
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  for (auto& e : envs) ev.push_back(e.data());
  ev.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, av[0], &actions, &attr, av.data(), ev.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status of `pid` once it ends within `limit`; -1 when it was killed or did not end.
int wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SendInterruptCli, CtrlCWhilePendingNamesTheSignatureAndExits130) {
  LocalNode& node = LocalNode::instance();
  node.reset();
  const std::string dir = make_temp_dir();
  const KeypairFile payer = write_keypair_file(dir, 0x41);
  const KeypairFile recipient = write_keypair_file(dir, 0x42);
  node.admin("airdrop",
             R"({"address":")" + to_base58(payer.pubkey) + R"(","lamports":10000000000})");
  // The node takes the send and never lands it: the transaction stays pending.
  node.admin("faults", R"({"method":"sendTransaction","count":1000,"drop":true})");

  const std::string err_path = dir + "/stderr";
  const pid_t pid = start_job(
      {"--rpc-url", node.url(), "wallet", "send", to_base58(recipient.pubkey), "0.001",
       "--new-recipient"},
      {{"HOME", dir}, {"VELMOR_KEYPAIR", payer.path}, {"VELMOR_WAIT_SCALE", "1"}}, err_path);
  ASSERT_GT(pid, 0);
  const std::string submitted = "  Submitted: ";
  std::string err;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((err = read_file(err_path)).find(submitted) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(err.find(submitted), std::string::npos) << err;
  ::kill(-pid, SIGINT);  // as the terminal sends it: to the whole job
  EXPECT_EQ(wait_exit(pid, std::chrono::seconds(20)), 130);
  err = read_file(err_path);

  const size_t at = err.find(submitted) + submitted.size();
  const std::string signature = err.substr(at, err.find('\n', at) - at);
  EXPECT_NE(err.find("  Interrupted before the outcome was known\n"
                     "  Outcome unknown — the transaction may still land: " +
                     signature + "\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(err.ends_with("error: Interrupted\n")) << err;
  EXPECT_EQ(err.find("no answer from the RPC node"), std::string::npos) << err;
}

}  // namespace
}  // namespace vmr::testing
