// What the listings, the one-shot advisor and the terminal application's first screen of pools
// show over the benchmarks' own fixtures (bench/make_pool_fixture.mjs and
// bench/make_listing_fixture.mjs, at small sizes): the work on their speed must leave every byte
// as it is. Each output, the node's address taken out, is compared by its SHA-256 with the digest
// of the output as it stands; a failure prints the new digest and the output's head, so that a
// change of output that is meant is recorded here on purpose. The listings that print rows in the
// node's order (which the local node does not keep from one start to the next) are compared as
// their sorted lines: every line the same, whatever the order the node gave.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.hpp"
#include "core/hex.hpp"
#include "core/json_util.hpp"
#include "core/process.hpp"
#include "support/local_node.hpp"
#include "support/text_forms.hpp"
#include "support/tmux_session.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// The program the fixtures' accounts belong to.
constexpr std::string_view kBenchProgram = "AMMVe1morProgramP1aceho1der11111111111111111";

// Runs one of the benchmarks' fixture generators (its arguments, "OUT" standing for the file it
// writes) and gives the accounts it wrote, as the node's preload takes them.
std::string bench_fixture(const std::vector<std::string>& script_and_args) {
  const std::string out = make_temp_dir() + "/fixture.json";
  std::vector<std::string> argv = {"node"};
  for (const std::string& arg : script_and_args) argv.push_back(arg == "OUT" ? out : arg);
  argv[1] = std::string(VMR_SOURCE_DIR) + "/bench/" + argv[1];
  auto ran = run_child(argv);
  EXPECT_TRUE(ran && ran->exited_ok()) << (ran ? ran->err : "node did not start");
  std::ifstream file(out);
  std::stringstream text;
  text << file.rdbuf();
  auto fixture = json_parse(text.str());
  EXPECT_TRUE(fixture && fixture->contains("accounts"));
  return fixture ? (*fixture)["accounts"].dump() : "[]";
}

std::string digest_of(std::string_view text) { return hex_encode(sha256(text)); }

// `text` with every copy of `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

void expect_digest(const std::string& what, const std::string& output, std::string_view want) {
  SCOPED_TRACE(what);
  EXPECT_EQ(digest_of(output), want) << output.substr(0, 2000);
}

class BenchOutputs : public ::testing::Test {
 protected:
  // vmr's standard output and error, the node's address shown as "<node>".
  std::string run(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"--rpc-url", node_.url()};
    args.insert(args.end(), words.begin(), words.end());
    const VmrRun r = run_vmr(args, {{"VELMOR_PROGRAM_ID", std::string(kBenchProgram)}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return replaced(r.out + "\x1f" + r.err, node_.url(), "<node>");
  }

  LocalNode& node_ = LocalNode::instance();
};

TEST_F(BenchOutputs, ListingsPrintWhatTheyPrinted) {
  struct Case {
    std::vector<std::string> fixture;
    std::vector<std::string> words;
    bool node_order;  // rows in the node's order: compared as sorted lines
    std::string_view digest;
  };
  const Case cases[] = {
      {{"make_pool_fixture.mjs", "1000", "OUT"},
       {"pool", "list"},
       false,
       "774edfa21a8a8463385f1e292e8d15539bb7d1e7e7dc4f8162c12f195f284d18"},
      {{"make_pool_fixture.mjs", "1000", "OUT"},
       {"pool", "list", "--full", "--limit", "300", "--type", "stable"},
       false,
       "1a36779c92b7f140530f4acbe8900974125c9810d71151c096bf7131a9065f8a"},
      {{"make_listing_fixture.mjs", "farm", "1000", "OUT"},
       {"farm", "list"},
       true,
       "e6b84c9b24fb027a810072f5cd5cf5385862e099db7149f91ef58263d8ad71ab"},
      {{"make_listing_fixture.mjs", "migrate", "1000", "OUT"},
       {"migrate", "list"},
       true,
       "18ebf6bb24fd6f31f72688a6711482dbf3107e95072b549f8906a99e801c9912"},
      {{"make_listing_fixture.mjs", "lottery", "1000", "OUT"},
       {"lottery", "list"},
       true,
       "22cd24fb45f033f22c349e92cef1b042513e9256dda697bb659e5e4870106c50"},
  };
  std::map<std::vector<std::string>, std::string> fixtures;
  for (const Case& c : cases) {
    node_.reset();
    if (!fixtures.contains(c.fixture)) fixtures[c.fixture] = bench_fixture(c.fixture);
    node_.admin("accounts", fixtures[c.fixture]);
    const std::string output = run(c.words);
    expect_digest(c.words[0] + " " + c.words[1], c.node_order ? sorted_lines(output) : output,
                  c.digest);
  }
}

// The pools as the application benchmark shapes them (each its own token against one of three
// quote tokens, candles and trades, a tenth of them empty).
TEST_F(BenchOutputs, TheAdvisorAndTheFirstScreenOfPoolsShowWhatTheyShowed) {
  node_.admin("accounts", bench_fixture({"make_pool_fixture.mjs", "1000", "OUT", "--app"}));
  expect_digest("advisor", run({"show", "me", "the", "top", "pools"}),
                "f7f05fbc25ee3af6266adea6e52a2b8a086e79a78fc357d06c125102f5e244c2");

  if (!TmuxSession::available()) GTEST_SKIP() << "machine: no tmux";
  std::map<std::string, std::string> env = tui_devnet_environment(node_.url());
  env["VELMOR_PROGRAM_ID"] = std::string(kBenchProgram);
  TmuxSession tui({.args = {"tui", "-n", "devnet"}, .env = env, .cols = 200, .rows = 60});
  // Every listing has been read once the load says so; the pools' panels are then whole.
  ASSERT_TRUE(tui.wait_for_text("Initial data load complete", std::chrono::seconds(60)))
      << tui.screen();
  ASSERT_TRUE(tui.wait_for_text("1000 pools |", std::chrono::seconds(10))) << tui.screen();
  // The Stats and Pools panels: the rows above the Wallet and Events panels.
  const std::string screen = tui.screen();
  const size_t below = screen.find("\n+- 4:Wallet");
  ASSERT_NE(below, std::string::npos) << screen;
  expect_digest("first screen of pools", screen.substr(0, below),
                "9e15709a818cdd3ec460be53b884ba9b820304efc98df7ff139a2e1b62128a03");
}

}  // namespace
}  // namespace vmr::testing
