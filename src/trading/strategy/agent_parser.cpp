#include "trading/strategy/agent_parser.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/numbers.hpp"
#include "core/strings.hpp"

namespace vmr {
namespace {

using Words = std::span<const std::string_view>;
using Keywords = std::span<const std::string_view>;

// Words that only say which program the text is addressed to.
constexpr std::string_view kPrefixWords[] = {"!strategy", "strategy", "!strat", "strat"};

constexpr std::string_view kArbWords[] = {"arb", "flash-arb", "flash_arb", "flasharb"};
constexpr std::string_view kTwoHopWords[] = {"2hop", "twohop", "two-hop", "multihop", "chain"};
constexpr std::string_view kSplitWords[] = {"split", "route", "split-route"};
constexpr std::string_view kSwapWords[] = {"swap", "trade", "exchange"};
constexpr std::string_view kCompoundWords[] = {"compound", "comp", "harvest", "autocompound"};
constexpr std::string_view kZapinWords[] = {"zapin", "zap-in", "zap", "zapIn"};
constexpr std::string_view kAdaptiveWords[] = {"adaptive", "adapt", "auto-split", "smart-split"};
constexpr std::string_view kGuardedWords[] = {"guarded", "guard", "protected", "safe-swap", "safe"};
constexpr std::string_view kSmartWords[] = {"smart", "smart-swap", "optimal", "best"};
constexpr std::string_view kHelpWords[] = {"help", "?", "commands", "list"};

// Keywords looked for anywhere in the text: by split and swap commands, and in sentences.
constexpr std::string_view kSplitAdaptHints[] = {"adapt", "deep", "optimal", "smart", "auto"};
constexpr std::string_view kSwapProtectHints[] = {"protect", "guard", "safe"};
constexpr std::string_view kSwapAdaptHints[] = {"adapt", "deep", "smart", "optimal"};
constexpr std::string_view kProtectTopic[] = {"protect", "guard", "safe", "stale"};
constexpr std::string_view kAdaptTopic[] = {"adapt", "deep", "depth", "optimal", "smart", "auto"};
constexpr std::string_view kSplitTopic[] = {"split", "route", "distribute"};
constexpr std::string_view kArbTopic[] = {"arb", "arbitrage", "flash", "profit"};
constexpr std::string_view kCompoundTopic[] = {"compound", "harvest", "restake", "farm"};
constexpr std::string_view kSwapTopic[] = {"swap", "trade", "exchange", "buy", "sell"};

// A split names at most this many percentages and pools; further ones are not read.
constexpr size_t kSplitLegsRead = 4;
constexpr uint32_t kBasisPointsWhole = 10'000;

StrategyIntent intent(IntentKind kind) { return {kind, {}}; }
StrategyIntent unknown(std::string_view message) {
  return {IntentKind::unknown, std::string(message)};
}

// `words` holds the command word first; n is the number of words after it.
StrategyIntent arb_rule(std::string_view, Words words) {
  if (words.size() - 1 >= 4) return intent(IntentKind::arb);
  return unknown("arb requires: <token0> <token1> <pool1> <pool2>");
}

StrategyIntent two_hop_rule(std::string_view, Words words) { return parse_two_hop_intent(words); }

StrategyIntent split_rule(std::string_view text, Words words) {
  if (text_has_keyword(text, kSplitAdaptHints)) return intent(IntentKind::adaptive);
  if (words.size() - 1 < 4) return unknown("split requires: <pct1> <pct2> <pool1> <pool2>");
  size_t pcts = 0;
  size_t pools = 0;
  uint32_t basis_points = 0;
  for (std::string_view word : words.subspan(1)) {
    if (auto pct = parse_decimal<uint16_t>(word)) {
      if (pcts == kSplitLegsRead) continue;
      // Summed wide, so that a large percentage cannot wrap into a total of 100.
      basis_points += uint32_t{*pct} * 100;
      ++pcts;
    } else if (pools < kSplitLegsRead) {
      ++pools;
    }
  }
  if (pcts < 2) return unknown("split requires at least 2 percentages");
  if (pools < 2) return unknown("split requires at least 2 pool addresses");
  if (pcts != pools) return unknown("split requires equal number of percentages and pools");
  if (basis_points != kBasisPointsWhole) return unknown("percentages must sum to 100");
  return intent(IntentKind::split);
}

StrategyIntent swap_rule(std::string_view text, Words words) {
  const bool protect = text_has_keyword(text, kSwapProtectHints);
  const bool adapt = text_has_keyword(text, kSwapAdaptHints);
  if (protect && adapt) return intent(IntentKind::smart_swap);
  if (protect) return intent(IntentKind::guarded);
  if (adapt) return intent(IntentKind::adaptive);
  return parse_two_hop_intent(words);
}

StrategyIntent compound_rule(std::string_view, Words words) {
  if (words.size() - 1 >= 1) return intent(IntentKind::compound);
  return unknown("compound requires: <pool>");
}

StrategyIntent zapin_rule(std::string_view, Words words) {
  if (words.size() - 1 < 2) return unknown("zapin requires: <dir> <pool> (dir: 0 or 1)");
  auto dir = parse_decimal<uint64_t>(words[1]);
  if (!dir || *dir > 1) return unknown("zapin dir must be 0 or 1");
  return intent(IntentKind::zapin);
}

template <IntentKind kKind>
StrategyIntent always(std::string_view, Words) {
  return intent(kKind);
}

struct CommandRule {
  Keywords words;
  StrategyIntent (*rule)(std::string_view text, Words words);
};

// Tried in order; the first list holding the command word decides.
const CommandRule kCommandRules[] = {
    {kArbWords, arb_rule},
    {kTwoHopWords, two_hop_rule},
    {kSplitWords, split_rule},
    {kSwapWords, swap_rule},
    {kCompoundWords, compound_rule},
    {kZapinWords, zapin_rule},
    {kAdaptiveWords, always<IntentKind::adaptive>},
    {kGuardedWords, always<IntentKind::guarded>},
    {kSmartWords, always<IntentKind::smart_swap>},
    {kHelpWords, always<IntentKind::help>},
};

// A sentence without a command word, classified by the topics it mentions.
StrategyIntent classify_sentence(std::string_view text) {
  const bool protect = text_has_keyword(text, kProtectTopic);
  const bool adapt = text_has_keyword(text, kAdaptTopic);
  const bool split = text_has_keyword(text, kSplitTopic);
  const bool swap = text_has_keyword(text, kSwapTopic);
  if (text_has_keyword(text, kArbTopic)) return intent(IntentKind::arb);
  if (text_has_keyword(text, kCompoundTopic)) return intent(IntentKind::compound);
  if (protect && swap) return intent(IntentKind::guarded);
  if (adapt && split) return intent(IntentKind::adaptive);
  if (adapt) return intent(IntentKind::smart_swap);
  if (split) return intent(IntentKind::split);
  if (swap) return intent(IntentKind::two_hop);
  return unknown("unknown locally — try: vmr strategy agent --ai \"your prompt\"");
}

// The text's words split at blanks, empty ones skipped, the first kAgentMaxWords only.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size() && words.size() < kAgentMaxWords) {
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

}  // namespace

bool word_in_list(std::string_view word, Keywords keywords) {
  // A keyword as long as the word and found in it is the whole word.
  return std::ranges::any_of(keywords, [word](std::string_view keyword) {
    return keyword.size() == word.size() && contains_folded(word, keyword);
  });
}

bool text_has_keyword(std::string_view text, Keywords keywords) {
  return std::ranges::any_of(
      keywords, [text](std::string_view keyword) { return contains_folded(text, keyword); });
}

StrategyIntent parse_two_hop_intent(Words words) {
  if (words.size() >= 6) return intent(IntentKind::two_hop);
  return unknown("2hop requires: <token0> <token1> <token2> <pool1> <pool2>");
}

StrategyIntent strategy_agent_parse(std::string_view text) {
  const std::string_view trimmed = trim(text, " \t\r\n");
  if (trimmed.empty()) return unknown("empty input");
  const std::vector<std::string_view> all = split_words(trimmed);
  Words words = all;
  for (std::string_view prefix : kPrefixWords) {
    if (words[0] == prefix) {
      words = words.subspan(1);
      break;
    }
  }
  if (words.empty()) return intent(IntentKind::help);
  for (const CommandRule& rule : kCommandRules) {
    if (word_in_list(words[0], rule.words)) return rule.rule(trimmed, words);
  }
  return classify_sentence(trimmed);
}

}  // namespace vmr
