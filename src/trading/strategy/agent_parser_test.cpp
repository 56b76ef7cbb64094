#include "trading/strategy/agent_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vmr {
namespace {

constexpr std::string_view kAskAi =
    "unknown locally — try: vmr strategy agent --ai \"your prompt\"";

struct ParseCase {
  std::string text;
  IntentKind kind;
  std::string_view message = "";
};

TEST(StrategyAgentParse, TextsToIntents) {
  using enum IntentKind;
  const ParseCase cases[] = {
      // Empty input and the prefix words.
      {"", unknown, "empty input"},
      {" \t\r\n  ", unknown, "empty input"},
      {"strat", help},
      {"!strategy", help},
      {"  strategy  help ", help},
      {"help", help},
      {"?", help},
      {"LIST", help},
      {"Strat", unknown, kAskAi},  // the prefix words compare exactly
      {"strategy 2hop a b c d e", two_hop},
      // Command words ignore case; requirements count the words after the command word.
      {"ARB a b c d", arb},
      {"flash_arb a b c d", arb},
      {"arb a b", unknown, "arb requires: <token0> <token1> <pool1> <pool2>"},
      {"strategy arb a b c", unknown, "arb requires: <token0> <token1> <pool1> <pool2>"},
      {"2hop a b c d e", two_hop},
      {"chain a b c d e", two_hop},
      {"2hop a b c d", unknown, "2hop requires: <token0> <token1> <token2> <pool1> <pool2>"},
      {"compound", unknown, "compound requires: <pool>"},
      {"harvest P", compound},
      {"zapin 0 P", zapin},
      {"zapIn 1 P", zapin},
      {"zap 2 P", unknown, "zapin dir must be 0 or 1"},
      {"zapin x P", unknown, "zapin dir must be 0 or 1"},
      {"zapin 1", unknown, "zapin requires: <dir> <pool> (dir: 0 or 1)"},
      {"adaptive", adaptive},
      {"smart-split", adaptive},
      {"guard", guarded},
      {"best", smart_swap},
      // The split rule: adaptive hints first, then the four checks in order.
      {"split 50 50 A B", split},
      {"route 70 30 A B", split},
      {"split 25 25 25 25 A B C D", split},
      {"split deep", adaptive},
      {"split 50 50 A B auto", adaptive},
      {"split 50 50 A", unknown, "split requires: <pct1> <pct2> <pool1> <pool2>"},
      {"split 50 A B C", unknown, "split requires at least 2 percentages"},
      {"split 50 25 25 A", unknown, "split requires at least 2 pool addresses"},
      {"split 50 30 20 A B", unknown, "split requires equal number of percentages and pools"},
      {"split 60 50 A B", unknown, "percentages must sum to 100"},
      {"split 50 50 50 A B C", unknown, "percentages must sum to 100"},
      // Only four percentages and four pools are read: 4 x 20 is not 100.
      {"split 20 20 20 20 20 A B C D E", unknown, "percentages must sum to 100"},
      // 16434 x 100 is 5000 modulo 2^16: no wrapped total passes for 100.
      {"split 50 16434 A B", unknown, "percentages must sum to 100"},
      // The swap rule.
      {"swap SOL safely with price protection", guarded},
      {"swap a b c d e", two_hop},
      {"swap a", unknown, "2hop requires: <token0> <token1> <token2> <pool1> <pool2>"},
      {"trade smartly", adaptive},
      {"swap safe smart", smart_swap},
      // Sentences without a command word.
      {"hello there", unknown, kAskAi},
      {"I want profit now", arb},
      {"please farm my rewards", compound},
      {"buy with protection", guarded},
      {"deep split please", adaptive},
      {"go deep", smart_swap},
      {"distribute funds", split},
      {"I'd like to sell", two_hop},
      // Words after the sixteenth are not read: the last 50 is the seventeenth word.
      {"split 50 A B C D E F G H I J K L M N 50", unknown, "split requires at least 2 percentages"},
      {"split 50 A B C D E F G H I J K L M 50", unknown,
       "split requires equal number of percentages and pools"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const StrategyIntent got = strategy_agent_parse(c.text);
    EXPECT_EQ(intent_name(got.kind), intent_name(c.kind));
    EXPECT_EQ(got.message, c.message);
  }
}

TEST(StrategyAgentParse, KeywordMatching) {
  constexpr std::string_view kKeywords[] = {"safe", "zapIn"};
  EXPECT_TRUE(word_in_list("SAFE", kKeywords));
  EXPECT_TRUE(word_in_list("zapin", kKeywords));
  EXPECT_FALSE(word_in_list("safely", kKeywords));
  EXPECT_FALSE(word_in_list("", kKeywords));
  EXPECT_TRUE(text_has_keyword("swap it Safely", kKeywords));
  EXPECT_TRUE(text_has_keyword("ZAPINX", kKeywords));
  EXPECT_FALSE(text_has_keyword("saf", kKeywords));
  EXPECT_FALSE(text_has_keyword("s a f e", kKeywords));
}

}  // namespace
}  // namespace vmr
