// Commands that change the wallet store at the same time take turns: none loses another's
// wallet, and one that cannot get its turn says so without touching the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/wallet_cli_text.hpp"
#include "core/base58.hpp"
#include "core/wallet_store.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

constexpr int kParallel = 10;
constexpr std::string_view kPassword = "pw";

// Ten creates at once, each of which reads, changes and writes the store: without their turns on
// the lock most of them would write over the others' wallets.
TEST(WalletLockCli, ParallelCreatesKeepEveryWallet) {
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
  VmrRun list = run_vmr({"wallet", "list", "--password", std::string(kPassword)}, {{"HOME", home}});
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

// The addresses of the wallets in the store file at `path`.
std::set<std::string> stored_addresses(const std::string& path) {
  std::set<std::string> addresses;
  auto store = load_wallet_store(path, kPassword);
  EXPECT_TRUE(store.has_value()) << path;
  if (!store) return addresses;
  for (const WalletEntry& e : store->entries) addresses.insert(to_base58(e.pubkey));
  return addresses;
}

// A store file in `folder` named `name` that holds one wallet; its address.
std::string make_store(const std::string& folder, const std::string& name,
                       const std::string& label) {
  const std::string home = make_temp_dir();
  VmrRun r = run_vmr({"wallet", "create", label, std::string(kPassword)}, {{"HOME", home}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::filesystem::rename(home + "/.config/velmor/wallets.enc", folder + "/" + name);
  return printed_address(r.err);
}

// A HOME whose store is a symbolic link to `target`.
std::string home_linked_to(const std::string& target) {
  const std::string home = make_temp_dir();
  std::filesystem::create_directories(home + "/.config/velmor");
  std::filesystem::create_symlink(target, home + "/.config/velmor/wallets.enc");
  return home;
}

// Runs `wallet create <label>` for each label at once, each with the HOME `home_of(i)`; the
// addresses of the creates that succeeded.
template <class HomeOf>
std::vector<std::string> create_in_parallel(const std::vector<std::string>& labels,
                                            HomeOf home_of) {
  std::vector<std::future<VmrRun>> runs;
  for (size_t i = 0; i < labels.size(); ++i) {
    runs.push_back(std::async(std::launch::async, [&labels, i, home = home_of(i)] {
      return run_vmr({"wallet", "create", labels[i], std::string(kPassword)},
                     {{"HOME", home}, {"VELMOR_WALLET_LOCK_WAIT_MS", "300000"}});
    }));
  }
  std::vector<std::string> made;
  for (auto& run : runs) {
    VmrRun r = run.get();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (r.exit_code == 0) made.push_back(printed_address(r.err));
  }
  return made;
}

// Two config folders whose stores link to one file take turns on one lock, beside that file:
// every wallet a create reported is kept.
TEST(WalletLockCli, StoresLinkedFromTwoFoldersShareTheLockOfTheirFile) {
  const std::string vault = make_temp_dir();
  const std::string first = make_store(vault, "wallets.enc", "first");
  const std::string homes[] = {home_linked_to(vault + "/wallets.enc"),
                               home_linked_to(vault + "/wallets.enc")};
  std::vector<std::string> labels;
  for (int i = 0; i < 8; ++i) labels.push_back("w" + std::to_string(i));
  const auto made = create_in_parallel(labels, [&](size_t i) { return homes[i % 2]; });
  EXPECT_EQ(made.size(), labels.size());

  const auto kept = stored_addresses(vault + "/wallets.enc");
  EXPECT_EQ(kept.size(), labels.size() + 1);
  EXPECT_TRUE(kept.contains(first));
  for (const std::string& address : made) EXPECT_TRUE(kept.contains(address)) << address;
  EXPECT_TRUE(std::filesystem::exists(vault + "/wallets.enc.lock"));
  for (const std::string& home : homes) {
    EXPECT_TRUE(std::filesystem::is_symlink(home + "/.config/velmor/wallets.enc"));
    EXPECT_FALSE(std::filesystem::exists(home + "/.config/velmor/wallets.enc.lock"));
  }
}

// The link is swapped between two stores while creates run: each create locks, reads and writes
// the one file the link led to when it began, so no wallet of either store is lost and none is
// written into the other.
TEST(WalletLockCli, ALinkSwappedBetweenTwoStoresLosesNoWallet) {
  const std::string vault = make_temp_dir();
  const std::string a = vault + "/a.enc";
  const std::string b = vault + "/b.enc";
  const std::string in_a = make_store(vault, "a.enc", "first-a");
  const std::string in_b = make_store(vault, "b.enc", "first-b");
  const std::string home = home_linked_to(a);
  const std::string link = home + "/.config/velmor/wallets.enc";

  std::atomic<bool> done = false;
  std::thread swapper([&] {
    // A new link renamed over the old one: the name always leads to one of the two stores.
    for (bool to_b = true; !done; to_b = !to_b) {
      const std::string next = home + "/next-link";
      std::filesystem::remove(next);
      std::filesystem::create_symlink(to_b ? b : a, next);
      std::filesystem::rename(next, link);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<std::string> labels;
  for (int i = 0; i < 10; ++i) labels.push_back("w" + std::to_string(i));
  const auto made = create_in_parallel(labels, [&](size_t) { return home; });
  done = true;
  swapper.join();
  EXPECT_EQ(made.size(), labels.size());

  const auto kept_a = stored_addresses(a);
  const auto kept_b = stored_addresses(b);
  EXPECT_TRUE(kept_a.contains(in_a));
  EXPECT_TRUE(kept_b.contains(in_b));
  EXPECT_FALSE(kept_a.contains(in_b));
  EXPECT_FALSE(kept_b.contains(in_a));
  for (const std::string& address : made) {
    EXPECT_NE(kept_a.contains(address), kept_b.contains(address)) << address;
  }
  EXPECT_EQ(kept_a.size() + kept_b.size(), labels.size() + 2);
}

}  // namespace
}  // namespace vmr::testing
