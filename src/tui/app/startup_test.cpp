// Start-up and shutdown: the relay identity, the keypair path, the background threads' order, and
// `vmr tui` run as a user runs it, its options and its standard error.
#include "tui/app/startup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/keypair_file.hpp"
#include "core/output.hpp"
#include "core/unique_fd.hpp"
#include "support/command_context.hpp"
#include "support/keypair_files.hpp"
#include "support/local_node.hpp"
#include "support/loopback_peer.hpp"
#include "support/node_accounts.hpp"
#include "support/scoped_env.hpp"
#include "support/service_stand_in.hpp"
#include "support/tui_state_fixture.hpp"
#include "support/unprivileged.hpp"
#include "support/vmr_process.hpp"
#include "tui/app/tui_options.hpp"

namespace vmr::tui {
namespace {

std::array<uint8_t, 32> startup_unmasked_seed(const RelayIdentity& id) {
  std::array<uint8_t, 32> seed{};
  for (size_t i = 0; i < 32; ++i) seed[i] = id.masked_seed[i] ^ id.mask[i];
  return seed;
}

TEST(TuiRelayIdentity, KeyFileGivesTheWalletAndAMaskedSeed) {
  const auto file = testing::write_keypair_file(testing::make_temp_dir(), 7);
  auto keypair = load_keypair_file(file.path);
  ASSERT_TRUE(keypair);
  auto state = tui_new_state(Network::Devnet);
  tui_set_relay_identity(*state, keypair);

  StateLock held(*state);
  EXPECT_TRUE(state->has_wallet);
  EXPECT_EQ(state->wallet_key, file.pubkey);
  EXPECT_EQ(state->wallet_address.view(), to_base58(file.pubkey));
  const RelayIdentity& id = state->feed.relay_identity;
  ASSERT_TRUE(id.present);
  EXPECT_EQ(id.public_key, file.pubkey);
  std::array<uint8_t, 32> seed{};
  seed.fill(7);
  EXPECT_EQ(startup_unmasked_seed(id), seed);
  EXPECT_NE(id.masked_seed, seed);  // never stored in the clear
}

TEST(TuiRelayIdentity, WithoutAKeyFileAThrowawayKeyAndNoWallet) {
  auto state = tui_new_state(Network::Devnet);
  tui_set_relay_identity(*state, fail(Error::FileNotFound));
  auto other = tui_new_state(Network::Devnet);
  tui_set_relay_identity(*other, fail(Error::FileNotFound));

  StateLock held(*state);
  EXPECT_FALSE(state->has_wallet);
  EXPECT_TRUE(state->wallet_address.empty());
  const RelayIdentity& id = state->feed.relay_identity;
  ASSERT_TRUE(id.present);
  auto derived = keypair_from_seed(startup_unmasked_seed(id));
  ASSERT_TRUE(derived);
  EXPECT_EQ(derived->public_key, id.public_key);
  StateLock held_other(*other);
  EXPECT_NE(other->feed.relay_identity.public_key, id.public_key);
}

TEST(TuiKeypairPath, OptionThenVariableThenHome) {
  testing::ScopedEnv home("HOME", "/home/u");
  // The snapshot decides, not the environment as it is when asked.
  testing::ScopedEnv keypair("VELMOR_KEYPAIR", "env/other.json");
  Settings settings;
  settings.set(Setting::ToolServerKeypair, "rel/k.json");
  EXPECT_EQ(tui_keypair_path(settings, "~/opt.json"), "~/opt.json");  // as given
  EXPECT_EQ(tui_keypair_path(settings, std::nullopt), "rel/k.json");
  settings.unset(Setting::ToolServerKeypair);
  EXPECT_EQ(tui_keypair_path(settings, std::nullopt), "/home/u/.config/solana/id.json");
  testing::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(tui_keypair_path(settings, std::nullopt), std::nullopt);
}

// The Wallet panel names a key file that was asked for and could not be read, with the cause;
// nothing at the default place is no error of its own.
TEST(TuiSignerError, NamesTheKeyFileAndItsCause) {
  const std::string dir = testing::make_temp_dir();
  const auto key = testing::write_keypair_file(dir, 7);
  std::ofstream(dir + "/short.json") << "[1, 2, 3]";
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("loop-b", (dir + "/loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", (dir + "/loop-b").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/gone").c_str(), (dir + "/dangling").c_str()), 0);
  struct Case {
    const char* name;
    std::optional<std::string> path;
    bool named;
    std::string text;
  };
  const Case cases[] = {
      {"-k given, missing", dir + "/missing", true,
       "cannot read keypair " + dir + "/missing: no such file or folder"},
      {"-k given, a link loop", dir + "/loop-a", true,
       "cannot read keypair " + dir + "/loop-a: too many levels of symbolic links"},
      {"-k given, a link to a missing file", dir + "/dangling", true,
       "cannot read keypair " + dir + "/dangling: a symbolic link to " + dir +
           "/gone, which does not exist"},
      {"-k given, not a key", dir + "/short.json", true,
       "cannot read keypair " + dir + "/short.json: not a key file (InvalidKeyLength)"},
      {"-k given, a FIFO", dir + "/fifo", true,
       "cannot read keypair " + dir + "/fifo: a FIFO (named pipe), not a regular file"},
      {"-k given, a folder", dir, true,
       "cannot read keypair " + dir + ": a folder, not a regular file"},
      {"default file, not a key", dir + "/short.json", false,
       "cannot read keypair " + dir + "/short.json: not a key file (InvalidKeyLength)"},
      {"default file, a link loop", dir + "/loop-a", false,
       "cannot read keypair " + dir + "/loop-a: too many levels of symbolic links"},
      {"default file, missing", dir + "/missing", false, ""},
      {"no path at all", std::nullopt, false, ""},
      {"read", key.path, true, ""},
  };
  std::string printed;  // the loader's own open messages
  set_stderr_capture(&printed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Keypair> signer =
        c.path ? load_keypair_file(*c.path) : Result<Keypair>(fail(Error::FileNotFound));
    EXPECT_EQ(tui_signer_error(signer, c.path, c.named), c.text);
  }
  set_stderr_capture(nullptr);
}

// A key file the user may not read (mode 000) is said to be so, not to be missing.
TEST(TuiSignerError, AKeyFileThatMayNotBeReadSaysPermissionDenied) {
  const std::string dir = testing::make_temp_dir();
  const auto key = testing::write_keypair_file(dir, 7);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(key.path.c_str(), 0), 0);
  auto text = testing::run_unprivileged([&] {
    std::string printed;
    set_stderr_capture(&printed);
    const Result<Keypair> signer = load_keypair_file(key.path);
    set_stderr_capture(nullptr);
    return tui_signer_error(signer, key.path, true);
  });
  if (!text)
    GTEST_SKIP() << "machine: this machine does not let the test drop to an unprivileged user";
  EXPECT_EQ(*text, "cannot read keypair " + key.path + ": permission denied");
}

TEST(TuiWsUrl, ByNetworkNotByTheCustomRpcUrl) {
  testing::ScopedEnv devnet("VELMOR_DEVNET_WS_URL", "ws://127.0.0.1:6/");
  Settings settings;
  settings.set(Setting::DevnetWsUrl, "ws://127.0.0.1:5/");
  EXPECT_EQ(tui_ws_url(settings, Network::Devnet), "ws://127.0.0.1:5/");
  EXPECT_EQ(tui_ws_url(settings, Network::Localhost), "ws://127.0.0.1:8900");
}

// Records the order in which the fake bodies end; each waits for its own stop flag.
struct StartupThreadLog {
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
};

void startup_wait_for(const SharedFlag& flag, bool value) {
  while (flag.load() != value) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(TuiBackgroundThreads, AllStartAndTheAdvisorStopsBeforeTheQuitFlag) {
  StartupThreadLog log;
  std::string seen_relay_url;
  BackgroundBodies bodies{
      .live_update =
          [&](LiveUpdateContext& c) {
            log.add("live " + c.ws_url);
            startup_wait_for(c.state->quit, true);
            log.add("live ends");
          },
      .polling =
          [&](AppState& s) {
            log.add("polling");
            startup_wait_for(s.quit, true);
            log.add("polling ends");
          },
      .relay =
          [&](RelayClientContext& c) {
            seen_relay_url = c.relay_url;
            log.add("relay");
            startup_wait_for(c.state->quit, true);
            log.add("relay ends");
          },
      .advisor_monitor =
          [&](AppState& s) {
            log.add("monitor");
            startup_wait_for(s.feed.agents_running, false);
            EXPECT_FALSE(s.quit.load());  // the advisor stops before the quit flag is set
            log.add("monitor ends");
          },
      .advisor_chat =
          [&](AppState& s) {
            log.add("chat");
            startup_wait_for(s.feed.agents_running, false);
            log.add("chat ends");
          },
  };
  auto state = tui_new_state(Network::Devnet);
  // Short path words, which the shown URL keeps (a long one would be hidden as a possible key).
  std::string long_url = "wss://relay.example";
  while (long_url.size() < 220) long_url += "/room";
  {
    BackgroundThreads threads;
    threads.start(*state, "ws://pubsub", long_url, bodies);
    EXPECT_TRUE(state->feed.agents_running.load());
    // The threads start one after the other; wait until all five have.
    while (true) {
      std::lock_guard lock(log.mutex);
      if (log.events.size() == 5) break;
    }
    threads.stop();
  }
  EXPECT_EQ(seen_relay_url, long_url);  // the relay thread gets it whole ...
  EXPECT_EQ(state->feed.relay_url.view(), long_url.substr(0, 128));  // ... the state its start
  ASSERT_EQ(log.events.size(), 10u);
  const std::vector<std::string> ends(log.events.begin() + 5, log.events.end());
  // The advisor's threads end (in either order) before the others are told to stop.
  std::vector<std::string> first_two(ends.begin(), ends.begin() + 2);
  std::sort(first_two.begin(), first_two.end());
  EXPECT_EQ(first_two, (std::vector<std::string>{"chat ends", "monitor ends"}));
  EXPECT_TRUE(state->quit.load());
  EXPECT_FALSE(state->feed.agents_running.load());
}

// The whole run in-process, under a home of its own with a key file.
class TuiMainInProcess : public ::testing::Test {
 protected:
  // Devnet's node at `rpc_url`, its PubSub endpoint refusing, the key file the signer.
  Settings settings(const std::string& rpc_url) const {
    return Settings()
        .set(Setting::DevnetRpcUrl, rpc_url)
        .set(Setting::DevnetWsUrl, "ws://127.0.0.1:1/pubsub")
        .set(Setting::ToolServerKeypair, key_.path);
  }

  std::string dir_ = testing::make_temp_dir();
  testing::KeypairFile key_ = testing::write_keypair_file(dir_, 9);
  testing::ScopedEnv home_{"HOME", dir_};
};

// The screen on a pipe: the threads get the network's PubSub URL and the --relay URL, the screen
// quits, and shutdown returns promptly with every thread joined.
TEST_F(TuiMainInProcess, StartsTheThreadsRunsTheScreenAndStopsThemAll) {
  testing::LocalNode& node = testing::LocalNode::instance();
  node.reset();
  const Settings settings = this->settings(node.url());

  std::mutex mutex;
  std::string ws_url, relay_url;
  // What the threads find of the Context in the state: its clock and its settings.
  int64_t state_now_ms = 0;
  std::string state_devnet_rpc_url;
  int ended = 0;
  auto ends = [&] {
    std::lock_guard lock(mutex);
    ++ended;
  };
  BackgroundBodies bodies{
      .live_update =
          [&](LiveUpdateContext& c) {
            {
              std::lock_guard lock(mutex);
              ws_url = c.ws_url;
            }
            startup_wait_for(c.state->quit, true);
            ends();
          },
      .polling =
          [&](AppState& s) {
            {
              std::lock_guard lock(mutex);
              state_now_ms = s.seams.now_ms();
              state_devnet_rpc_url = tui_app_settings(s).value(Setting::DevnetRpcUrl);
            }
            startup_wait_for(s.quit, true);
            ends();
          },
      .relay =
          [&](RelayClientContext& c) {
            {
              std::lock_guard lock(mutex);
              relay_url = c.relay_url;
            }
            startup_wait_for(c.state->quit, true);
            ends();
          },
      .advisor_monitor =
          [&](AppState& s) {
            startup_wait_for(s.feed.agents_running, false);
            ends();
          },
      .advisor_chat =
          [&](AppState& s) {
            startup_wait_for(s.feed.agents_running, false);
            ends();
          },
  };
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd input_read(fds[0]), input_write(fds[1]);
  const std::string answer = "\x1b[?62c";  // the terminal's answer that ends the detection
  ASSERT_EQ(::write(input_write.get(), answer.data(), answer.size()),
            static_cast<ssize_t>(answer.size()));
  std::string screen_bytes;
  StringWriter screen(screen_bytes);
  // q twice once the screen comes up (before it, they would quit the load).
  TuiTerminal terminal{.input = input_read.get(),
                       .output = -1,
                       .sink = &screen,
                       .size = {{24, 80, 0, 0}},
                       .before_screen = [&] {
                         ssize_t written = ::write(input_write.get(), "qq", 2);
                         (void)written;
                       }};

  std::string err;
  set_stderr_capture(&err);
  const std::vector<std::string_view> words = {"-n", "devnet", "--relay", "ws://127.0.0.1:1/r"};
  const auto started = std::chrono::steady_clock::now();
  Context ctx = testing::command_context_with(settings);
  ctx.set_clock([] { return 1'700'000'000'123; });
  auto result = tui_main_with(ctx, words, bodies, terminal);
  const auto took = std::chrono::steady_clock::now() - started;
  set_stderr_capture(nullptr);

  EXPECT_TRUE(result);
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(err, "Loading pools from devnet (" + node.url() +
                     ")...\n"
                     "Loaded 0 pools. Starting TUI...\n");
  EXPECT_EQ(ended, 5);
  EXPECT_EQ(ws_url, "ws://127.0.0.1:1/pubsub");
  EXPECT_EQ(relay_url, "ws://127.0.0.1:1/r");
  EXPECT_EQ(state_now_ms, 1'700'000'000'123);
  EXPECT_EQ(state_devnet_rpc_url, node.url());
  EXPECT_TRUE(screen_bytes.starts_with("\x1b[?1049h"));
  EXPECT_TRUE(screen_bytes.ends_with("\x1b[?1049l"));
}

// Keys are the application's from the first line it prints: q twice while the initial load waits
// on a node that never answers ends the run at once, with success, its request stopped, before
// any background thread or the screen starts.
TEST_F(TuiMainInProcess, QuitKeysWorkWhileTheLoadWaits) {
  testing::LoopbackPeer silent(testing::PeerMode::Silent);
  std::atomic<int> started{0};
  BackgroundBodies bodies{
      .live_update = [&](LiveUpdateContext&) { ++started; },
      .polling = [&](AppState&) { ++started; },
      .relay = [&](RelayClientContext&) { ++started; },
      .advisor_monitor = [&](AppState&) { ++started; },
      .advisor_chat = [&](AppState&) { ++started; },
  };
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd input_read(fds[0]), input_write(fds[1]);
  std::string screen_bytes;
  StringWriter screen(screen_bytes);
  const TuiTerminal terminal{
      .input = input_read.get(), .output = -1, .sink = &screen, .size = {{24, 80, 0, 0}}};
  // Once the load's request is at the node, q twice.
  std::atomic<bool> typed{false};
  std::chrono::steady_clock::time_point typed_at;
  std::thread typist([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (silent.connections() == 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    typed_at = std::chrono::steady_clock::now();
    typed.store(true);
    ssize_t written = ::write(input_write.get(), "qq", 2);
    (void)written;
  });

  std::string err;
  set_stderr_capture(&err);
  const std::vector<std::string_view> words = {"-n", "devnet"};
  auto result =
      tui_main_with(testing::command_context_with(settings(silent.url())), words, bodies, terminal);
  const auto returned = std::chrono::steady_clock::now();
  set_stderr_capture(nullptr);
  typist.join();

  EXPECT_TRUE(result);
  ASSERT_TRUE(typed.load());
  // The node holds the request for 20 s: the run ended on the keys, not on the node.
  EXPECT_LT(returned - typed_at, std::chrono::seconds(5));
  EXPECT_EQ(err, "Loading pools from devnet (" + silent.url() + ")...\n");
  EXPECT_EQ(started.load(), 0);
  EXPECT_EQ(screen_bytes, "");
}

// `vmr tui` as a process. Without a terminal it loads, starts its threads and then fails to set up
// the screen ("error: Unexpected"), which makes its words' effect visible on standard error.
class TuiCommand : public ::testing::Test {
 protected:
  void SetUp() override { node_.reset(); }

  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> e = {
        {"VELMOR_MAINNET_RPC_URL", "http://127.0.0.1:1/mainnet"},
        {"VELMOR_DEVNET_RPC_URL", node_.url()},
        {"VELMOR_TESTNET_RPC_URL", "http://127.0.0.1:1/testnet"},
        {"VELMOR_KEYPAIR", keypair_.path},
        {"VELMOR_SERVICE_URL", "https://svc.example"},
    };
    // A relay that answers, so that its thread has no failure to print.
    for (auto& [k, v] : testing::ServiceStandIn::instance().relay_environment()) e[k] = v;
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  }
  static std::string loading(std::string_view network, std::string_view url) {
    return "Loading pools from " + std::string(network) + " (" + std::string(url) + ")...\n";
  }
  // What was printed, with curl's own reason for a node that did not answer (it names a time) as
  // "(curl: ...)".
  static std::string curl_reason_elided(std::string text) {
    const std::string open = "(curl: ", close = "). Check the RPC URL";
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
      const size_t end = text.find(close, at);
      if (end == std::string::npos) break;
      text.replace(at + open.size(), end - at - open.size(), "...");
    }
    return text;
  }
  static std::string failed_load(std::string_view network, std::string_view url) {
    return loading(network, url) + "Error: no answer from the RPC node at " + std::string(url) +
           " (curl: ...). Check the RPC URL (--rpc-url, VELMOR_RPC_URL or 'vmr config') and the "
           "network connection.\n"
           "Warning: Failed to load initial data: Failed to load pools\n"
           "Starting TUI anyway (will show empty state)...\n"
           "error: Unexpected\n";
  }

  testing::LocalNode& node_ = testing::LocalNode::instance();
  testing::KeypairFile keypair_ = testing::write_keypair_file(testing::make_temp_dir(), 3);
};

TEST_F(TuiCommand, OptionsAndWhatTheyPrint) {
  const std::string usage = tui_usage_text(testing::ServiceStandIn::instance().tls_relay_url());
  const std::string node_loaded =
      loading("devnet", node_.url()) + "Loaded 0 pools. Starting TUI...\nerror: Unexpected\n";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exit_code;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"tui", "--help"}, {{"VELMOR_NETWORK", "devnet"}}, 0, usage},
      {{"terminal", "-n", "devnet", "-h", "-n", "foo"}, {}, 0, usage},
      {{"tui", "-n", "foo"}, {}, 1, "Invalid network: foo\nerror: InvalidArgument\n"},
      // Help asked anywhere after the word is answered before any other word is judged.
      {{"tui", "-n", "foo", "--help"}, {}, 0, usage},
      {{"tui", "-n", "Devnet"}, {}, 1, "Invalid network: Devnet\nerror: InvalidArgument\n"},
      // A word it does not know stops it before anything is read: no key file, no node.
      {{"tui", "--bogus"},
       {},
       1,
       "Error: unknown option '--bogus' for 'vmr tui'\nerror: InvalidArgument\n"},
      {{"tui", "--url=" + node_.url(), "-n", "devnet"},
       {},
       1,
       "Error: unknown option '--url=" + node_.url() + "' for 'vmr tui'\nerror: InvalidArgument\n"},
      {{"tui", "-n", "testnet", "--network", "devnet"}, {}, 1, node_loaded},
      {{"tui"}, {}, 1, failed_load("mainnet", "http://127.0.0.1:1/mainnet")},
      // A configured URL equal to the network's default is no custom URL: -n picks another.
      {{"tui", "-n", "testnet"},
       {{"VELMOR_NETWORK", "devnet"}, {"VELMOR_RPC_URL", node_.url()}},
       1,
       failed_load("testnet", "http://127.0.0.1:1/testnet")},
      // Any other configured URL is, whatever the network.
      {{"tui", "-n", "testnet"},
       {{"VELMOR_NETWORK", "devnet"}, {"VELMOR_RPC_URL", "http://127.0.0.1:1/mine"}},
       1,
       failed_load("testnet", "http://127.0.0.1:1/mine")},
      // A name the configuration knows but the application does not counts as mainnet.
      {{"tui"},
       {{"VELMOR_NETWORK", "mainnet-beta"}, {"VELMOR_RPC_URL", "http://127.0.0.1:1/beta"}},
       1,
       failed_load("mainnet", "http://127.0.0.1:1/beta")},
      {{"tui", "--url", "http://u:secret@127.0.0.1:1/x?k=v", "-n", "devnet"},
       {},
       1,
       failed_load("devnet", "http://***@127.0.0.1:1/x?***")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    node_.reset();
    auto run = testing::run_vmr(c.args, env(c.env));
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(curl_reason_elided(run.err), c.err);
    if (c.exit_code == 0 || c.err.starts_with("Invalid") || c.err.starts_with("Error: unknown")) {
      EXPECT_TRUE(node_.requests().empty());  // nothing was read
    }
  }
}

// An option that takes a value, standing last or followed by another option, stops the run with
// exit 1 before anything is read: the configured network is the node's here, which a run would
// ask first, and it is asked nothing.
TEST_F(TuiCommand, AnOptionWithoutItsValueStopsTheRunBeforeTheNodeIsAsked) {
  const std::string key = keypair_.path;
  const std::vector<std::vector<std::string>> lines = {
      {"-n"},
      {"--network"},
      {"-n", "devnet", "-k", key, "-n"},
      {"-k"},
      {"-n", "devnet", "--keypair"},
      {"--url"},
      {"-n", "devnet", "--rpc-url"},
      {"--relay"},
      {"-k", "-n", "devnet"},
      {"-n", "--keypair", key},
      {"--url", "-n", "devnet"},
      {"--rpc-url", "--relay", "ws://127.0.0.1:1/r"},
      {"--relay", "-k", key},
  };
  for (std::vector<std::string> words : lines) {
    SCOPED_TRACE(::testing::PrintToString(words));
    // The option refused: the last one, or the one before the first option that follows one.
    std::string option = words.back();
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i].starts_with("-") && words[i + 1].starts_with("-")) {
        option = words[i];
        break;
      }
    }
    words.insert(words.begin(), "tui");
    node_.reset();
    const auto run = testing::run_vmr(words, env({{"VELMOR_NETWORK", "devnet"}}));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "Error: option '" + option +
                           "' for 'vmr tui' needs a value\nerror: InvalidArgument\n");
    EXPECT_TRUE(node_.requests().empty()) << "nothing asked";
  }
  // The same configuration runs against the node when the words are whole.
  node_.reset();
  const auto run = testing::run_vmr({"tui", "-k", key}, env({{"VELMOR_NETWORK", "devnet"}}));
  EXPECT_EQ(run.err, loading("devnet", node_.url()) +
                         "Loaded 0 pools. Starting TUI...\nerror: Unexpected\n");
  EXPECT_FALSE(node_.requests().empty());
}

TEST_F(TuiCommand, LoadsEveryKindAndSaysHowManyPools) {
  std::vector<std::string> accounts;
  for (const auto& a : testing::tui_fixture_accounts()) {
    accounts.push_back(testing::node_account_json(a.address, default_program_id(), a.data));
  }
  node_.admin("accounts", testing::node_accounts_json(accounts));
  auto run = testing::run_vmr({"tui", "-n", "devnet"}, env());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, loading("devnet", node_.url()) +
                         "Loaded 4 pools. Starting TUI...\nerror: Unexpected\n");
}

TEST_F(TuiCommand, AMissingKeyFileIsNamedOnceAndTheAppRunsWithoutIt) {
  auto e = env();
  e.erase("VELMOR_KEYPAIR");
  const std::string home = testing::make_temp_dir();
  e["HOME"] = home;
  // A key file in the working directory's "~" folder is never the default.
  auto run = testing::run_vmr({"tui", "-n", "devnet"}, e);
  const std::string missing =
      "Error opening keypair file '" + home + "/.config/solana/id.json': error.FileNotFound\n";
  EXPECT_EQ(run.err, missing + loading("devnet", node_.url()) +
                         "Loaded 0 pools. Starting TUI...\nerror: Unexpected\n");
}

}  // namespace
}  // namespace vmr::tui
