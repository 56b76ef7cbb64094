/*
 * Answers questions that concern no single pool, either from constant tables or with one read over
 * RPC. The topic lookup, configuration and token list need no network; the slot and the program
 * account are fetched through a client made from the endpoint. Handlers return ordinary text on
 * success and a refusal when a required argument is missing or a read fails. general_tools() ties
 * the handlers to their published names and schemas, and no state is kept between calls.
 */
#include "mcp/tools_general.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/known_tokens.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"

namespace vmr::mcp {
namespace {

// One glossary entry. The key must be lower case, because the searched topic is lowered first and
// a capital in a key could never match. Both views point at string literals, which is what lets
// the lookup return `text` without copying.
struct Topic {
  std::string_view key;
  std::string_view text;
};

// Searched in this order: a topic naming two keys gets the earlier one.
constexpr Topic kTopics[] = {
    {"il",
     "Impermanent Loss (IL): When providing liquidity, price divergence between paired assets "
     "causes your position to be worth less than simply holding. Stable pools (high amp) minimize "
     "IL for pegged assets."},
    {"tvl",
     "Total Value Locked (TVL): Sum of all assets deposited in a pool or protocol. Higher TVL "
     "generally means more liquidity and lower slippage for swaps."},
    {"amp",
     "Amplification (A): Controls curve shape. A=1 is constant product. A=100000 is "
     "near-constant sum (minimal slippage for pegged assets). Higher A = tighter peg."},
    {"stableswap",
     "StableSwap (Velmor): Hybrid AMM curve blending constant product and constant sum. The amp "
     "coefficient controls the blend. Ideal for correlated assets like stablecoin pairs."},
    {"lp",
     "LP Tokens: Represent your share of a pool. Mint on deposit, burn on withdrawal. LP supply = "
     "balance0 + balance1 in Velmor. Used for farming, governance, and lottery."},
    {"slippage",
     "Slippage: Difference between expected and actual swap output. Caused by trade size relative "
     "to pool liquidity. Larger trades in smaller pools = more slippage."},
    {"farming",
     "Farming: Stake LP tokens to earn reward tokens over time. Uses accumulated-reward-per-share "
     "model. Rewards = (staked * acc_reward / 1e12) - reward_debt."},
    {"vpool",
     "Virtual Pools: Zero-rent token launches with bonding curves. Tokens exist virtually until "
     "graduation threshold (50-250 SOL). After graduation, becomes a real AMM pool with vesting."},
    {"ml",
     "ML Brain: On-chain Q-Learning that optimizes pool parameters (fees, amp, farm rates). 27 "
     "states x 9 actions. Observations recorded during swaps, training runs in batch."},
    {"governance",
     "LP Governance: Pool-level DAOs where LP holders vote on parameter changes. 3-day voting, "
     "1-day timelock, 10% quorum, 50%+ to pass. Prevents flash-loan vote attacks via snapshots."},
};

// The key list here is written by hand, as are the two in the "explain" row of general_tools(); a
// key added to kTopics has to be added in those places too.
constexpr std::string_view kUnknownTopic =
    "Unknown topic. Try: il, tvl, amp, stableswap, lp, slippage, farming, vpool, ml, governance";

// Only this much of a topic is searched.
constexpr size_t kTopicSearchBytes = 64;

// Fixed text that tool_get_config prints in this order, one line per entry; nothing here is read
// from the program.
constexpr std::string_view kFeatures[] = {
    "2-token pools (stable/volatile)",
    "N-token pools (2-8 tokens)",
    "Farming (LP staking for rewards)",
    "Lottery (LP-based lottery)",
    "Virtual pools (bonding curve token launches)",
    "Concentrated liquidity (tick ranges)",
    "Limit orderbook (hybrid AMM + orders)",
    "Flash loans",
    "Multi-hop routing",
    "LP governance (proposals, voting)",
    "ML Brain (on-chain Q-learning)",
    "Migration pools (13 conversion types)",
    "Pool registry",
    "TWAP oracle",
    "Circuit breakers + rate limiting",
    "Token-2022 support",
};

// A header or token line of list_known_tokens is rendered within this many bytes.
constexpr size_t kTokenLineMax = 256;

}  // namespace

// Copies the start of the topic into a local buffer, lowers it and looks for the keys as
// substrings. The buffer serves the search alone: the returned view refers to static text and
// stays valid after the call.
std::string_view advisor_explain_topic(std::string_view topic) {
  std::array<char, kTopicSearchBytes> lowered{};
  // A key must lie wholly within the first 64 bytes. An "amp" starting at offset 61 is found; one
  // starting at 62 is cut to "am" and is not.
  const size_t n = std::min(topic.size(), lowered.size());
  for (size_t i = 0; i < n; ++i) {
    char c = topic[i];
    // Plain range checks, so the result does not depend on the locale and bytes of non-ASCII
    // characters pass through unchanged.
    lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // Limited to the n copied bytes, which keeps the zero padding out of the search. An empty topic
  // gives an empty view, matches no key and gets the fallback.
  const std::string_view text(lowered.data(), n);
  for (const auto& t : kTopics) {
    // Keys match inside longer words as well: "volatility" contains "il" and gets that entry.
    // "stableswap amp" gets the amp text, since amp stands earlier in the table. A new key that
    // contains an earlier one could never be reached.
    if (text.find(t.key) != std::string_view::npos) return t.text;
  }
  return kUnknownTopic;
}

McpToolOutput tool_explain(const McpEndpoint&, const Json* arguments) {
  auto topic = get_mcp_string_arg(arguments, "topic");
  // A missing topic is a refusal, whereas an unknown one is answered normally with the list of
  // keys.
  if (!topic) return refusal(format_missing_parameter("topic"));
  return std::string(advisor_explain_topic(*topic));
}

McpToolOutput tool_get_slot(const McpEndpoint& endpoint, const Json*) {
  auto slot = rpc_get_slot(endpoint.client());
  if (!slot) return refusal("Failed to fetch current slot from RPC.");
  return "Current Slot: " + std::to_string(*slot);
}

McpToolOutput tool_get_config(const McpEndpoint& endpoint, const Json*) {
  std::string text = "Velmor Configuration\n\nRPC Endpoint: ";
  // RPC URLs often carry an access key, so the endpoint goes through redact_url before it enters
  // the reply.
  text += redact_url(endpoint.rpc_url);
  text += "\nProgram ID: " + to_base58(endpoint.program_id);
  text += "\n\nSupported Features:";
  for (auto feature : kFeatures) {
    text += "\n  - ";
    text += feature;
  }
  return text;
}

McpToolOutput tool_get_program_info(const McpEndpoint& endpoint, const Json*) {
  const RpcClient client = endpoint.client();
  const Pubkey& program = endpoint.program_id;
  std::string text = "Program Info: " + to_base58(program);
  // The result has two layers: the outer one fails when the read fails, the inner one is empty
  // when no account exists at the address. The first is a refusal, the second a normal answer with
  // a hint, and both keep the heading already in `text`.
  auto info = rpc_get_account_info_default(client, program);
  if (!info) return refusal(text + "\n\nStatus: Failed to fetch (RPC error)");
  if (!info->has_value()) {
    return text + "\n\nStatus: NOT FOUND\nThe program may not be deployed on this network.";
  }
  // The double dereference relies on both checks above having passed.
  const AccountInfo& account = **info;
  text += fmt::format(
      "\n\nStatus: EXISTS\nExecutable: {}\nData Size: {} bytes\nLamports: {}\nOwner: {}\n"
      "Rent Epoch: {}",
      account.executable ? "yes" : "no", account.data.size(), account.lamports,
      to_base58(account.owner), account.rent_epoch);
  return text;
}

McpToolOutput tool_list_known_tokens(const McpEndpoint&, const Json*) {
  const auto tokens = known_tokens();
  std::string text = fmt::format("Known Tokens ({} total)\n\n", tokens.size());
  text += fmt::format("{:<10} {:<4} {}\n", "Symbol", "Dec", "Mint Address");
  text += std::string(70, '-') + "\n";
  for (const auto& token : tokens) {
    std::string line = fmt::format("{:<10} {:<4} {}\n", token.symbol,
                                   static_cast<unsigned>(token.decimals), token.mint);
    // A longer line is left out whole, not cut, so a mint address is never shown in part. The
    // widths pad but do not truncate: a symbol of up to 10 characters with a 44-character address
    // makes 61 bytes.
    if (line.size() <= kTokenLineMax) text += line;
  }
  return text;
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> general_tools() {
  // Static storage keeps the returned span valid after the call. Tools that ignore their arguments
  // publish empty properties, and "explain" requires its topic. That row's description uses the ~
  // delimiter because its text contains a closing parenthesis followed by a quote, which would end
  // a plain raw string early.
  static constexpr McpTool kTools[] = {
      {"get_slot", "Get the current Solana slot number.",
       R"({"type":"object","properties":{})"
       R"(})",
       tool_get_slot},
      {"explain",
       "Explain a DeFi concept: il, tvl, amp, stableswap, lp, slippage, farming, vpool, ml, "
       "governance.",
       R"({"type":"object","properties":{)"
       R"("topic":{"type":"string")"
       R"~(,"description":"Concept to explain (il, tvl, amp, stableswap, lp, slippage, farming, vpool, ml, governance)"})~"
       R"(},"required":["topic"]})",
       tool_explain},
      {"get_config", "Get current MCP server config: network, RPC endpoint, program ID.",
       R"({"type":"object","properties":{})"
       R"(})",
       tool_get_config},
      {"list_known_tokens",
       "List all known token symbols with decimals and mint addresses (SOL, USDC, USDT, etc.).",
       R"({"type":"object","properties":{})"
       R"(})",
       tool_list_known_tokens},
      {"get_program_info", "Get Velmor program account info: executable, data size, owner.",
       R"({"type":"object","properties":{})"
       R"(})",
       tool_get_program_info},
  };
  return kTools;
}

}  // namespace vmr::mcp
