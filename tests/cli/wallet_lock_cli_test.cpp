// Commands that change the wallet store at the same time take turns: none loses another's
// wallet, and one that cannot get its turn says so without touching the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "core/wallet_store.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

constexpr int kParallel = 10;
constexpr std::string_view kPassword = "pw";

TEST(WalletLockCli, ParallelCreatesKeepEveryWallet) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string home = make_temp_dir();
    std::vector<std::future<VmrRun>> runs;
    for (int i = 0; i < kParallel; ++i) {
      runs.push_back(std::async(std::launch::async, [&home, i] {
        // Room for ten key derivations in turn on a loaded machine.
        return run_vmr({"wallet", "create", "w" + std::to_string(i), std::string(kPassword)},
                       {{"HOME", home}, {"VELMOR_WALLET_LOCK_WAIT_MS", "300000"}});
      }));
    }
    for (auto& run : runs) {
      VmrRun r = run.get();
      EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    VmrRun list =
        run_vmr({"wallet", "list", "--password", std::string(kPassword)}, {{"HOME", home}});
    EXPECT_NE(list.err.find("=== WALLETS (10) ==="), std::string::npos) << list.err;

    auto store = load_wallet_store(home + "/.config/velmor/wallets.enc", kPassword);
    ASSERT_TRUE(store.has_value());
    ASSERT_EQ(store->entries.size(), static_cast<size_t>(kParallel));
    std::set<std::string> labels;
    for (size_t i = 0; i < store->entries.size(); ++i) {
      labels.insert(store->entries[i].label);
      EXPECT_TRUE(decrypt_wallet_seed(*store, i, kPassword).has_value()) << i;
    }
    EXPECT_EQ(labels.size(), static_cast<size_t>(kParallel));
  }
}

TEST(WalletLockCli, ChangeWhileAnotherHoldsTheLockFailsCleanly) {
  const std::string home = make_temp_dir();
  ASSERT_EQ(run_vmr({"wallet", "create", "first"}, {{"HOME", home}}).exit_code, 0);
  const std::string store = home + "/.config/velmor/wallets.enc";
  const std::string before = read_file(store);

  // Stand in for a command in the middle of its change.
  const std::string lock_path = home + "/.config/velmor/wallets.enc.lock";
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  const auto start = std::chrono::steady_clock::now();
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"wallet", "create", "second"}, {"wallet", "rename", "first", "renamed"}}) {
    VmrRun r = run_vmr(words, {{"HOME", home}, {"VELMOR_WALLET_LOCK_WAIT_MS", "1500"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "Error: another command is changing the wallet store; try again once it has "
              "finished\nerror: FileBusy\n");
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(3000));  // each waited its turn first
  EXPECT_LT(waited, std::chrono::seconds(60));
  EXPECT_EQ(read_file(store), before);

  // Readers take no lock.
  EXPECT_EQ(run_vmr({"wallet", "list"}, {{"HOME", home}}).exit_code, 0);

  ::close(fd);
  EXPECT_EQ(run_vmr({"wallet", "create", "second"}, {{"HOME", home}}).exit_code, 0);
  EXPECT_NE(read_file(store), before);
}

}  // namespace
}  // namespace vmr::testing
