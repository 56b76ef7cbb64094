#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/output.hpp"

namespace vmr::app {
namespace {

TEST(AdvisorQuestion, JoinsWholeArgumentsUpTo512Bytes) {
  struct Case {
    std::string word;
    std::vector<std::string> rest;
    std::string expected;
  };
  const std::string w600(600, 'a');
  const std::string w500(500, 'b');
  const std::string w510(510, 'c');
  const std::vector<Case> cases = {
      {"what", {"pools", "should", "I", "enter"}, "what pools should I enter"},
      {"", {}, ""},
      {w600, {"x"}, std::string(512, 'a')},
      // The 12-byte word does not fit (500 + 1 + 12 > 512) and ends the question; the 1-byte
      // word after it is dropped although it would have fitted.
      {w500, {std::string(12, 'x'), "y"}, w500},
      {w500, {std::string(10, 'x'), "y"}, w500 + " " + std::string(10, 'x')},
      {w510, {"z"}, w510 + " z"},  // exactly 512
      {w510, {"zz"}, w510},        // 513 would not fit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word.substr(0, 20));
    std::vector<std::string_view> rest(c.rest.begin(), c.rest.end());
    EXPECT_EQ(join_advisor_question(c.word, rest), c.expected);
  }
}

TEST(LateGlobalFlag, RefusedAfterTheCommandWordUnlessTheFamilyReadsIt) {
  struct Case {
    std::vector<std::string> rest;
    bool reads_network;  // the family reads -n/--network itself, as `mcp` does
    std::optional<size_t> at;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"list", "-n", "localhost"},
       false,
       1,
       "Error: '-n' is a global flag: put it before the command word, e.g. vmr -n localhost pool "
       "list\n"},
      {{"swap", "P", "0to1", "5", "--url", "https://u:secret@rpc.example/x"},
       false,
       4,
       "Error: '--url' is a global flag: put it before the command word, e.g. vmr --url "
       "https://***@rpc.example/x pool swap\n"},
      {{"--rpc-url"},
       false,
       0,
       "Error: '--rpc-url' is a global flag: put it before the command word, e.g. vmr --rpc-url "
       "pool\n"},
      {{"show", "--verbose", "P"},
       false,
       1,
       "Error: '--verbose' is a global flag: put it before the command word, e.g. vmr --verbose "
       "pool show\n"},
      {{"list", "-v"}, false, 1, ""},
      {{"list", "--program-id", "X"}, false, 1, ""},
      {{"list", "--network", "devnet"}, false, 1, ""},
      // The family's own reading of a flag stands; the others are still refused.
      {{"-n", "devnet"}, true, std::nullopt, ""},
      {{"-n", "devnet", "--url", "http://x"}, true, 2, ""},
      {{"list", "--keypair", "k.json", "--dry-run", "-u", "x"}, false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest.front());
    std::vector<std::string_view> rest(c.rest.begin(), c.rest.end());
    const std::initializer_list<std::string_view> none = {};
    const std::initializer_list<std::string_view> network = {"-n", "--network"};
    auto at = find_late_global_flag(rest, c.reads_network ? network : none);
    EXPECT_EQ(at, c.at);
    if (!at || c.message.empty()) continue;
    std::string captured;
    set_stderr_capture(&captured);
    print_late_global_flag("pool", rest, *at);
    set_stderr_capture(nullptr);
    EXPECT_EQ(captured, c.message);
  }
}

}  // namespace
}  // namespace vmr::app
