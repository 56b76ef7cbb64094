/*
 * Runs questions through the planner over an in-memory fixture state and compares the chat log
 * they leave, message by message. Helpers build a state with a pinned clock, send a question
 * through the same input function that also takes slash commands, and read the log back as strings
 * of the form "kind/action/turn: text". Expected data texts come from the describe functions run
 * on a twin state, so the transcripts test order, turns and composition more than wording. Other
 * tests skip the classifier and call a single action, a plan or the answer composer on a
 * hand-filled task. They pin down the limits for wallet tiers, scores, verdicts and answer length.
 * Questions that need a clean start get a fresh state, since the log and the last analysed pool
 * live in it.
 */
#include "tui/advisor/planner.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mcp/tools_general.hpp"
#include "support/account_fixtures.hpp"
#include "support/tui_state_fixture.hpp"
#include "tui/advisor/answer_texts.hpp"
#include "tui/advisor/chat_engine.hpp"
#include "tui/advisor/chat_input.hpp"
#include "tui/advisor/scans.hpp"
#include "tui/advisor/slash_commands.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {
namespace {

using testing::TuiFixtureKeys;

// 30 s after the fixture's last contact: the data is fresh.
constexpr int64_t kPlannerNowMs = 1'700'000'030'000;

// The fixture with its clock standing at `now_ms`.
std::unique_ptr<AppState> planner_state(int64_t now_ms = kPlannerNowMs) {
  auto state = testing::filled_tui_state();
  // The clock takes now_ms by value because the function outlives this call. With a fixed clock,
  // ages such as "FRESH (30s)" come out the same on each run.
  state->seams.clock = [now_ms] { return now_ms; };
  return state;
}

// Returns the whole log of the state, not just what this question added, so a caller that wants
// one question's messages has to pass a state with an empty log.
std::vector<std::string> planner_ask(AppState& state, std::string_view question) {
  AdvisorContext context{.state = state};
  advisor_handle_input(context, question);
  return testing::chat_transcript(state);
}

// A text of the state, as the planner's actions write it.
std::string planner_text(AppState& state,
                         uint16_t (*describe)(const StateLock&, const AppState&, AnswerBuffer)) {
  // The describe function fills the buffer and returns the number of bytes written. The string is
  // built from that length, so no terminator is needed. The lock is held during the call because
  // these functions take it as an argument and read the state under it.
  std::array<char, kAnswerText> out;
  StateLock held(state);
  return std::string(out.data(), describe(held, state, out));
}

// The key must belong to a pool already in the state's map, because the lookup result is
// dereferenced directly. A danger pool, for instance, has to be inserted before its text is asked
// for.
std::string planner_pool_text(AppState& state, const Pubkey& key) {
  std::array<char, kAnswerText> out;
  StateLock held(state);
  return std::string(out.data(), describe_pool(*pool_by_key(held, state.pool_map, key), out));
}

// The question is an owning string because some rows build theirs at run time, such as 251 filler
// bytes followed by a keyword.
struct PlannerClassifyRow {
  std::string question;
  bool address_found;
  AdvisorIntent intent;
};

// Checks the classifier alone, without a state. Many texts contain keywords of several intents, so
// the rows fix which list is consulted first. Reordering the lists changes answers even when no
// keyword changes.
TEST(AdvisorPlanner, ClassifiesByKeywordOrder) {
  using I = AdvisorIntent;
  // The address flag matters in two ways. "analyze this" is a pool analysis only with an address
  // and falls to General without one, while "hello there", which has no keyword, becomes a pool
  // analysis merely because an address was found. At the length limit, 251 filler bytes plus the
  // five of " help" make exactly 256, so the keyword is still seen; with 256 filler bytes it lies
  // wholly outside.
  const std::vector<PlannerClassifyRow> rows = {
      {"Should I enter this pool?", false, I::Entry},
      {"I want to provide liquidity", false, I::Entry},
      {"should i remove liquidity", false, I::Exit},
      {"How am I doing?", false, I::Portfolio},
      {"Any news today?", false, I::Market},
      {"Is it safe?", false, I::Risk},
      {"find me alpha", false, I::Scout},
      {"How much would 5 SOL get me", false, I::Quote},
      {"analyze this", true, I::AnalyzePool},
      {"analyze this", false, I::General},
      {"tell me about pools", false, I::ListPools},
      {"tell me about pools", true, I::AnalyzePool},
      {"pool", true, I::AnalyzePool},
      {"my balance", false, I::Balance},
      {"top pools", false, I::ListPools},
      {"staking yields", false, I::Farms},
      {"launch a coin", false, I::Launch},
      {"launch memecoin", false, I::Launch},
      {"show memecoins", false, I::Memecoins},
      {"order book depth", false, I::Orderbook},
      {"dao votes", false, I::Governance},
      {"What is IL?", false, I::Explain},
      {"what is il?", false, I::Explain},
      {"HEALTH", false, I::Status},
      {"help", false, I::Help},
      {"hello there", false, I::General},
      {"hello there", true, I::AnalyzePool},
      // Earlier lists win: entry over risk, market over risk, portfolio over quote, balance
      // over help.
      {"should i enter a risky pool", false, I::Entry},
      {"risky market", false, I::Market},
      {"quote my portfolio", false, I::Portfolio},
      {"wallet help", false, I::Balance},
      // Only the first 256 bytes are read.
      {std::string(256, 'x') + " help", false, I::General},
      {std::string(251, 'x') + " help", false, I::Help},
  };
  for (const PlannerClassifyRow& row : rows) {
    // Adds the question to the message of a failing check, since the rows share one EXPECT.
    SCOPED_TRACE(row.question);
    EXPECT_EQ(advisor_classify_intent(row.question, row.address_found), row.intent);
  }
  // The search is by substring, so "farm" is found in "farms", and it is case-sensitive, so "My
  // Farms" has no match. The classifier still accepts "HEALTH", which means that ignoring case is
  // the classifier's work and not this function's.
  constexpr std::string_view kWords[] = {"pool", "farm"};
  EXPECT_TRUE(first_keyword_in("my farms", kWords));
  EXPECT_FALSE(first_keyword_in("My Farms", kWords));
}

// The log is compared as a whole and in order, so an extra step, a missing note or a step moved to
// another turn fails the row.
struct PlannerRow {
  std::string question;
  std::vector<std::string> log;
};

// Each intent's question on the fixture with a fixed clock, and the whole chat log it leaves.
TEST(AdvisorPlanner, Transcripts) {
  // A separate state supplies the expected texts. It has the same fixture data and the same clock
  // as the state each row builds, so both give identical texts, and describing it adds nothing to
  // a row's log.
  auto probe = planner_state();
  // Addresses go into the questions as base58 text because the planner picks the pool out of the
  // typed words.
  const std::string sol_usdc = to_base58(TuiFixtureKeys::pool_sol_usdc());
  const std::string usdt_usdc = to_base58(TuiFixtureKeys::pool_usdt_usdc());
  // The prefix is for turn 1. Rows where the balance is read in turn 2 cut off these seven
  // characters with substr(7) and put "3/2/2: " in front.
  const std::string balance = "3/2/1: " + planner_text(*probe, describe_balance);
  // The lambda adds the limit of 5 that the helper's signature has no room for. It captures
  // nothing, which is what lets it convert to the plain function pointer the helper takes.
  const std::string pools =
      planner_text(*probe, [](const StateLock& held, const AppState& state, AnswerBuffer out) {
        return describe_top_pools(held, state, 5, out);
      });
  const std::string risk = planner_text(*probe, describe_risk_issues);
  const std::string scout = planner_text(*probe, describe_opportunities);
  const std::string farms = planner_text(*probe, describe_farms);
  const std::string status = planner_text(*probe, describe_status);
  const std::string vpools = planner_text(*probe, describe_virtual_pools);
  const std::string books = planner_text(*probe, describe_orderbooks);
  const std::string gov = planner_text(*probe, describe_proposals);
  const std::string pool_sol = planner_pool_text(*probe, TuiFixtureKeys::pool_sol_usdc());
  const std::string pool_usdt = planner_pool_text(*probe, TuiFixtureKeys::pool_usdt_usdc());
  // The bracketed points add up to the score: 10 + 15 + 15 + 7 + 10 + 10 + 10 = 77. The flags
  // after them each end in a space, so the trailing space belongs to the message.
  const std::string score_sol =
      "3/11/1: Score:77/100 [TVL:10 Bal:15 Act:15 Fee:7 Amp:10 Trend:10 Farm:10] +balanced "
      "+active +farm ";
  // The leading mark gives the kind of insight: "+" for a positive one, "-" for a warning, "->"
  // for a suggestion and "." for a note. The rows put the separating space in front.
  const std::string farm_note = "+ Pool has active farm (~630720.0% APR).";
  const std::string stable_note = ". Stable pool (high amp) - low IL for pegged assets.";
  const std::string top_note = ". 4 pool(s) on-chain.";
  // The pool text otherwise comes from the same function on both sides of the comparison, so an
  // empty or wrong list would go unnoticed. Checking its first 25 bytes proves that all four pools
  // are listed even though the limit is 5.
  ASSERT_EQ(pools.substr(0, 25), "Top 4 of 4 pools by TVL:\n");

  // Two patterns help when reading the rows. The composed answer groups insights by kind and not
  // by the order of the steps: in the market row the pool list runs before the scout scan, yet its
  // "." note comes after the scout's "+" insight. A double space after "1/0/0:" means an intent
  // without a header, as each later part brings its own leading space. The direct /pools command
  // leaves no composed answer, whereas the question about pools does.
  const std::vector<PlannerRow> rows = {
      {"analyze " + sol_usdc,
       {"2/1/1: analyze_pool", "3/1/1: " + pool_sol, score_sol,
        "4/0/2: Checking for farming rewards...", "2/7/2: farm_check", "3/7/2: " + farms,
        "4/0/2: Checking orderbook activity...", "2/18/2: orderbook_summary", "3/18/2: " + books,
        "1/0/0: Pool analysis: Score:77/100 | Data:FRESH (30s) + Pool risk score 77/100. + "
        "Active trading volume. " +
            farm_note + " " + stable_note +
            " . 2 farm(s) active on-chain. . 1 active orderbook(s) with orders."}},
      {"analyze 11111111111111111111111111111111",
       {"2/1/1: analyze_pool", "5/0/0: Pool not found. Check the address.",
        "1/0/0: Could not analyze pool. | Data:FRESH (30s) - Pool address not found on-chain."}},
      {"tell me about pools", {"2/5/1: list_pools", "3/5/1: " + pools, "1/0/0:  " + top_note}},
      {"what do i have", {"2/2/1: check_balance", balance, "1/0/0:  | Wallet:COMFORTABLE"}},
      {"is it safe?",
       {"2/2/1: check_balance", balance, "4/0/1: Running risk assessment...", "2/3/1: risk_scan",
        "3/3/1: " + risk,
        "1/0/0: Risk assessment: | Wallet:COMFORTABLE + No risk issues found. Portfolio looks "
        "healthy."}},
      {"find me alpha",
       {"2/4/1: scout_scan", "3/4/1: " + scout, "4/0/1: Scanning available pools...",
        "2/5/1: list_pools", "3/5/1: " + pools, "4/0/2: Checking farming status...",
        "2/7/2: farm_check", "3/7/2: " + farms,
        "1/0/0: Opportunity scan: + 3 opportunity(s) found. " + top_note +
            " . 2 farm(s) active on-chain."}},
      // Balance and the analysis run as turn 1; the analysis adds the farm check, the swap
      // quote and the order books as turn 2.
      {"Should I enter " + usdt_usdc + " ?",
       {"4/0/1: Planning entry strategy...", "2/2/1: check_balance", balance,
        "4/0/1: Analyzing pool details...", "2/1/1: analyze_pool", "3/1/1: " + pool_usdt,
        "3/11/1: Score:82/100 [TVL:15 Bal:15 Act:15 Fee:7 Amp:10 Trend:10 Farm:10] +good_tvl "
        "+balanced +active +farm ",
        "4/0/2: Checking for farming rewards...", "2/7/2: farm_check", "3/7/2: " + farms,
        "4/0/2: Getting swap quote...", "2/6/2: swap_quote",
        "3/6/2: 1.0000 USDT -> 0.9990 USDC (0.00% slip)", "4/0/2: Checking orderbook activity...",
        "2/18/2: orderbook_summary", "3/18/2: " + books,
        "1/0/0: Entry assessment: Score:82/100 | Wallet:COMFORTABLE | Data:FRESH (30s) + Pool "
        "risk score 82/100. + Good liquidity depth. + Active trading volume. " +
            farm_note + " " + stable_note +
            " . 2 farm(s) active on-chain. . 1 active orderbook(s) with orders. Looks good for "
            "entry. Use /quote for exact amounts."}},
      {"should i exit " + sol_usdc,
       {"4/0/1: Evaluating exit...", "2/2/1: check_balance", balance,
        "4/0/1: Analyzing pool details...", "2/1/1: analyze_pool", "3/1/1: " + pool_sol, score_sol,
        "4/0/1: Checking for risks on this pool...", "2/3/1: risk_scan", "3/3/1: " + risk,
        "4/0/2: Checking for farming rewards...", "2/7/2: farm_check", "3/7/2: " + farms,
        "4/0/2: Checking orderbook activity...", "2/18/2: orderbook_summary", "3/18/2: " + books,
        "1/0/0: Exit assessment: Score:77/100 | Wallet:COMFORTABLE | Data:FRESH (30s) + Pool "
        "risk score 77/100. + Active trading volume. " +
            farm_note + " + No risk issues found. " + stable_note +
            " . 2 farm(s) active on-chain. . 1 active orderbook(s) with orders. No urgent reason "
            "to exit."}},
      // The balance step asks for the risk scan again; the repeat runs nothing but its note
      // and its insight.
      {"portfolio",
       {"4/0/1: Full portfolio analysis...",
        "2/2/1: check_balance",
        balance,
        "4/0/1: Finding pools that match your assets...",
        "2/5/1: list_pools",
        "3/5/1: " + pools,
        "4/0/1: Running risk assessment...",
        "2/3/1: risk_scan",
        "3/3/1: " + risk,
        "4/0/1: Scanning for opportunities...",
        "2/4/1: scout_scan",
        "3/4/1: " + scout,
        "4/0/1: Checking farming status...",
        "2/7/1: farm_check",
        "3/7/1: " + farms,
        "4/0/1: Checking governance proposals...",
        "2/19/1: governance_status",
        "3/19/1: " + gov,
        "4/0/2: Running risk assessment...",
        "1/0/0: Portfolio summary: | Wallet:COMFORTABLE + No risk issues found. + 3 "
        "opportunity(s) found. + No risk issues found. " +
            top_note +
            " . 2 farm(s) active on-chain. . 1 governance proposal(s) in voting. Opportunities "
            "available. Use /scout for details."}},
      {"what's happening?",
       {"4/0/1: Scanning market activity...",
        "2/9/1: status",
        "3/9/1: " + status,
        "4/0/1: Scanning available pools...",
        "2/5/1: list_pools",
        "3/5/1: " + pools,
        "4/0/1: Scanning for opportunities...",
        "2/4/1: scout_scan",
        "3/4/1: " + scout,
        "4/0/1: Running risk assessment...",
        "2/3/1: risk_scan",
        "3/3/1: " + risk,
        "4/0/1: Checking orderbook activity...",
        "2/18/1: orderbook_summary",
        "3/18/1: " + books,
        "4/0/1: Checking governance proposals...",
        "2/19/1: governance_status",
        "3/19/1: " + gov,
        "4/0/2: Checking memecoin launches...",
        "2/13/2: list_vpools",
        "3/13/2: " + vpools,
        "1/0/0: Market overview: + 3 opportunity(s) found. + No risk issues found. " + top_note +
            " . 1 active orderbook(s) with orders. . 1 governance proposal(s) in voting. . 1 "
            "virtual pool(s) active."}},
      {"farming yields",
       {"2/7/1: farm_check", "3/7/1: " + farms, "1/0/0:  . 2 farm(s) active on-chain."}},
      // The quote is planned; the analysis asks for it again, and for the balance.
      {"quote " + sol_usdc,
       {"2/1/1: analyze_pool", "3/1/1: " + pool_sol, score_sol, "4/0/1: Getting swap quote...",
        "2/6/1: swap_quote", "3/6/1: 1.0000 SOL -> 1000.4524 USDC (28.53% slip)",
        "4/0/2: Checking for farming rewards...", "2/7/2: farm_check", "3/7/2: " + farms,
        "4/0/2: Checking if you have tokens for this pool...", "2/2/2: check_balance",
        "3/2/2: " + balance.substr(7), "4/0/2: Getting swap quote...",
        "4/0/2: Checking orderbook activity...", "2/18/2: orderbook_summary", "3/18/2: " + books,
        "1/0/0:  Score:77/100 | Wallet:COMFORTABLE | Data:FRESH (30s) + Pool risk score 77/100. "
        "+ Active trading volume. " +
            farm_note + " " + stable_note +
            " . 2 farm(s) active on-chain. . 1 active orderbook(s) with orders."}},
      {"quote", {"1/0/0: Which pool? Paste an address or use /pools to find one."}},
      {"memecoins",
       {"2/13/1: list_vpools", "3/13/1: " + vpools,
        "1/0/0: Virtual pool scan: . 1 virtual pool(s) active."}},
      {"launch a coin",
       {"4/0/1: Looking at memecoin launches...", "2/13/1: list_vpools", "3/13/1: " + vpools,
        "4/0/1: Checking your wallet...", "2/2/1: check_balance", balance,
        "4/0/1: Preparing launch guide...", "2/14/1: vpool_guide",
        "3/14/1: " + std::string(kLaunchGuideText),
        "1/0/0: Memecoin launch guide: | Wallet:COMFORTABLE . 1 virtual pool(s) active. Ready to "
        "launch. Use: vmr vpool create \"NAME\" \"SYM\""}},
      {"what is il?",
       {"2/8/1: explain", "3/8/1: " + std::string(mcp::advisor_explain_topic("il"))}},
      // The prefixes are searched in the text as typed.
      {"What is IL?",
       {"1/0/0: What topic? Try: il, tvl, amp, stableswap, lp, farming, vpool, ml, governance"}},
      {"Please explain ?",
       {"1/0/0: What topic? Try: il, tvl, amp, stableswap, lp, farming, vpool, ml, governance"}},
      {"order book",
       {"2/18/1: orderbook_summary", "3/18/1: " + books,
        "1/0/0: Orderbook overview: . 1 active orderbook(s) with orders."}},
      {"governance",
       {"2/19/1: governance_status", "3/19/1: " + gov, "4/0/2: Checking your wallet...",
        "2/2/2: check_balance", "3/2/2: " + balance.substr(7),
        "1/0/0: Governance status: | Wallet:COMFORTABLE . 1 governance proposal(s) in voting."}},
      // No insights: no composed answer.
      {"status", {"2/9/1: status", "3/9/1: " + status}},
      {"help", {"3/10/1: " + std::string(kAdvisorHelpText)}},
      {"hello",
       {"4/0/1: Let me look into that...", "2/9/1: status", "3/9/1: " + status,
        "4/0/1: Checking your wallet...", "2/2/1: check_balance", balance,
        "4/0/1: Finding pools that match your assets...", "2/5/1: list_pools", "3/5/1: " + pools,
        "1/0/0: Here's what I found: | Wallet:COMFORTABLE " + top_note}},
      // The slash commands that run single actions.
      {"/balance", {"2/2/1: check_balance", balance, "1/0/0:  | Wallet:COMFORTABLE"}},
      {"/status", {"2/9/1: status", "3/9/1: " + status}},
      {"/pools", {"2/5/1: list_pools", "3/5/1: " + pools}},
  };
  for (const PlannerRow& row : rows) {
    SCOPED_TRACE(row.question);
    // A new state for each row keeps one question's messages, and the pool it stored as last
    // analysed, from reaching the next row.
    auto state = planner_state();
    EXPECT_EQ(planner_ask(*state, row.question), row.log);
  }
}

// The composed answer: the last message of the log.
std::string planner_answer(AppState& state, std::string_view question) {
  const std::vector<std::string> log = planner_ask(state, question);
  // An empty log gives an empty string, since back() on an empty vector is undefined; the caller's
  // comparison then fails with a readable message.
  return log.empty() ? std::string() : log.back();
}

// A wallet balance with the budget tier and threshold it must give. The threshold falls as the
// wallet grows: 255 for the poorest tier, 100 for the two richest.
struct PlannerTierRow {
  uint64_t lamports;
  uint8_t tier;
  uint8_t threshold;
};

// Calls the balance action directly on an empty task, without a classifier, plan or composed
// answer, so the log holds just what the action itself posts.
TEST(AdvisorPlanner, TiersAndThresholds) {
  // The tiers begin at 0.1, 0.5, 2 and 10 SOL, and each limit belongs to the higher tier. One
  // lamport less stays below: 99'999'999 is tier 0 and 100'000'000 is tier 1.
  const std::vector<PlannerTierRow> rows = {
      {0, 0, 255},
      {50'000'000, 0, 255},
      {99'999'999, 0, 255},
      {100'000'000, 1, 200},
      {499'999'999, 1, 200},
      {500'000'000, 2, 150},
      {1'999'999'999, 2, 150},
      {2'000'000'000, 3, 100},
      {9'999'999'999, 3, 100},
      {10'000'000'000, 4, 100},
  };
  for (const PlannerTierRow& row : rows) {
    SCOPED_TRACE(row.lamports);
    // The clock is left unpinned here, as none of the checked values depends on the age of the
    // data.
    auto state = testing::filled_tui_state();
    state->sol_balance = row.lamports;
    AdvisorContext context{.state = *state};
    AdvisorTask task;
    task.intent = AdvisorIntent::Balance;
    advisor_run_action(context, AdvisorAction::Balance, task);
    EXPECT_TRUE(task.balance_known);
    EXPECT_TRUE(task.threshold_known);
    EXPECT_EQ(task.lamports, row.lamports);
    EXPECT_DOUBLE_EQ(task.sol, static_cast<double>(row.lamports) / 1e9);
    // The count comes from the fixture's token balances and not from the row, so it stays the same
    // while the SOL balance varies.
    EXPECT_EQ(task.token_accounts, 2);
    EXPECT_EQ(task.tier, row.tier);
    EXPECT_EQ(task.threshold, row.threshold);
    EXPECT_FALSE(task.escape);
    // A done action does nothing when it comes up again.
    advisor_run_action(context, AdvisorAction::Balance, task);
    // Two messages are the tool line and the text of the first call. A count of four would mean
    // that the repeat had run again.
    EXPECT_EQ(testing::chat_transcript(*state).size(), 2u);
  }
}

// A wallet of 0.05 SOL without tokens asking to enter a good pool.
TEST(AdvisorPlanner, EmergencyWalletWaitsUnlessEscaping) {
  // The pool scores 82 and would get a favourable verdict from a comfortable wallet, so any
  // refusal below is due to the budget.
  const std::string question = "should i enter " + to_base58(TuiFixtureKeys::pool_usdt_usdc());
  // The three parts shared by the runs are the scores, the insights and their order; the text ends
  // in a space so that each run can append its own verdict.
  const std::string assessment =
      "1/0/0: Entry assessment: Score:82/100 | Wallet:EMERGENCY | Data:FRESH (30s) + Pool risk "
      "score 82/100. + Good liquidity depth. + Active trading volume. + Pool has active farm "
      "(~630720.0% APR). - Budget is EMERGENCY. Be conservative. -> Only SOL in wallet. Consider "
      "diversifying. . Stable pool (high amp) - low IL for pegged assets. . 4 pool(s) on-chain. "
      ". 2 farm(s) active on-chain. . 1 active orderbook(s) with orders. ";
  // Both overrides are needed. 0.05 SOL puts the wallet in the lowest tier with threshold 255, and
  // the zero token count brings in the "Only SOL in wallet" suggestion together with the pool list
  // step.
  const auto emergency = [] {
    auto state = planner_state();
    state->sol_balance = 50'000'000;
    state->token_balance_count = 0;
    return state;
  };

  auto state = emergency();
  EXPECT_EQ(planner_answer(*state, question),
            assessment + "WAIT: Budget too tight for new positions.");
  // Only SOL in the wallet: the pool list joins the plan as turn 2.
  const std::vector<std::string> log = testing::chat_transcript(*state);
  // Looks for the line anywhere in the log, as only the turn matters here: the 2 shows that the
  // step was added by a finding and was not part of the first plan.
  EXPECT_NE(std::find(log.begin(), log.end(), "2/5/2: list_pools"), log.end());
  // With no escape budget the evaluation must leave the counter at zero and not take a unit from
  // it.
  EXPECT_EQ(state->escape_budget, 0);

  // With an escape budget the evaluation spends one unit and relaxes the rule.
  state = emergency();
  state->escape_budget = 3;
  // The insights are the same as without the escape budget, including the warning about the
  // budget. Only the verdict changes.
  EXPECT_EQ(planner_answer(*state, question),
            assessment + "ESCAPE MODE: Tax relaxed for this evaluation. Proceed carefully.");
  // One question costs one unit, 3 to 2, although its plan runs several actions.
  EXPECT_EQ(state->escape_budget, 2);

  // An empty wallet is named as such.
  state = emergency();
  state->sol_balance = 0;
  // Only this one warning is searched for, because the rest of the answer is not what the case is
  // about. The leading " - " checks that it is filed as a warning.
  EXPECT_NE(planner_answer(*state, question).find(" - Wallet appears empty or not loaded."),
            std::string::npos);
}

// A volatile pool scoring 25: low TVL 0, ratio 20 gives 0, 5 trades 5, fee 0 gives 7, amp 0
// gives 3, no candles 10, no farm.
std::unique_ptr<AppState> planner_danger_state(const Pubkey& key) {
  // Starts from the full fixture, so the wallet stays comfortable and a bad verdict can come only
  // from the pool.
  auto state = planner_state();
  testing::PoolFields fields;
  fields.amp = 0;
  fields.fee_bps = 0;
  fields.balance0 = 1'000;
  fields.balance1 = 20'000;
  fields.trade_count = 5;
  const auto bytes = testing::pool_account(fields).bytes();
  // The upsert needs the lock. It is still held at the return, which works because the state is
  // moved into the result before the lock is released, and moving the pointer leaves the locked
  // object where it is.
  StateLock held(*state);
  // EXPECT is used because gtest's ASSERT macros need a function that returns void.
  EXPECT_TRUE(pool_map_upsert(held, state->pool_map, key, bytes));
  return state;
}

TEST(AdvisorPlanner, DangerousPoolGetsOnlyTheDangerInsight) {
  const Pubkey key = testing::fixture_key(0x77);
  const std::string address = to_base58(key);
  auto state = planner_danger_state(key);
  std::string pool_text = planner_pool_text(*state, key);
  // Comparing the full log also proves what is absent. A score of 25 adds no farm check, order
  // book or other step of turn 2, and the answer carries the danger warning without the usual
  // remarks on fees, trading or farms.
  EXPECT_EQ(planner_ask(*state, "analyze " + address),
            (std::vector<std::string>{
                "2/1/1: analyze_pool", "3/1/1: " + pool_text,
                "3/11/1: Score:25/100 [TVL:0 Bal:0 Act:5 Fee:7 Amp:3 Trend:10 Farm:0] -low_tvl "
                "-imbalanced ",
                "1/0/0: Pool analysis: Score:25/100 | Data:FRESH (30s) - DANGER: Pool risk score "
                "25/100. Avoid."}));

  // Entering it: the score decides, also for a comfortable wallet.
  state = planner_danger_state(key);
  // The score falls under the limit of 30 for entering, so the verdict is to avoid the pool even
  // though this wallet's tier would allow a new position.
  EXPECT_EQ(planner_answer(*state, "should i enter " + address),
            "1/0/0: Entry assessment: Score:25/100 | Wallet:COMFORTABLE | Data:FRESH (30s) - "
            "DANGER: Pool risk score 25/100. Avoid. AVOID: Pool risk score too low.");
}

// One task's facts and the verdict they give; a threshold of 0 means none known, a score of
// -1 none computed.
struct PlannerVerdictRow {
  std::string name;
  AdvisorIntent intent;
  // Kinds of the insights to add, in order. The entry and exit verdicts weigh warnings against
  // positives, so the number of each matters.
  std::vector<uint8_t> insight_kinds;
  // Empty when the facts must give no verdict, in which case the answer ends with its last
  // insight.
  std::string verdict;
  // Fields from here on have defaults so that a row names only the facts it is about. Designated
  // initializers must follow the order of declaration, so moving a field means reordering the
  // rows.
  int score = -1;
  uint8_t threshold = 0;
  bool escape = false;
  bool paused = false;
  uint8_t risks = 0;
  uint8_t opportunities = 0;
  int tokens = -1;  // -1: balance not known
  double sol = 0.0;
};

// Feeds the composer hand-made tasks, so each verdict rule is tested apart from the actions that
// would normally produce the facts.
TEST(AdvisorPlanner, Verdicts) {
  using I = AdvisorIntent;
  constexpr uint8_t kW = kInsightWarning;
  constexpr uint8_t kP = kInsightPositive;
  // Rows come in pairs around a limit or show which rule wins. Two risk findings are "some issues"
  // and three are "multiple". A paused pool blocks entry even in escape mode. In escape mode a
  // score of 29 still means avoid, while 49 with a warning is only a caution. One warning with a
  // score of 49 is a caution, but the same warning on an unscored pool with two positives is mixed
  // signals. For a portfolio, having no tokens comes before having opportunities. The launch rows
  // turn at 0.1 SOL.
  const std::vector<PlannerVerdictRow> rows = {
      {.name = "risk none", .intent = I::Risk, .verdict = "Portfolio looks healthy."},
      {.name = "risk two", .intent = I::Risk, .verdict = "Some issues to address.", .risks = 2},
      {.name = "risk three",
       .intent = I::Risk,
       .verdict = "Multiple risks detected. Review each carefully.",
       .risks = 3},
      {.name = "entry paused",
       .intent = I::Entry,
       .verdict = "WAIT: Pool is paused, cannot enter.",
       .threshold = 255,
       .escape = true,
       .paused = true},
      {.name = "escape low score",
       .intent = I::Entry,
       .verdict = "ESCAPE MODE: Tax relaxed, but score too low. Still avoid.",
       .score = 29,
       .threshold = 255,
       .escape = true},
      {.name = "escape caution",
       .intent = I::Entry,
       .insight_kinds = {kW},
       .verdict = "ESCAPE MODE: Tax relaxed. CAUTION: Low score.",
       .score = 49,
       .threshold = 200,
       .escape = true},
      {.name = "escape",
       .intent = I::Entry,
       .verdict = "ESCAPE MODE: Tax relaxed for this evaluation. Proceed carefully.",
       .threshold = 200,
       .escape = true},
      {.name = "tight",
       .intent = I::Entry,
       .insight_kinds = {kP},
       .verdict = "WAIT: Budget too tight for new positions.",
       .threshold = 200},
      // A threshold of 150 is not tight.
      {.name = "lean",
       .intent = I::Entry,
       .insight_kinds = {kP},
       .verdict = "Looks good for entry. Use /quote for exact amounts.",
       .threshold = 150},
      {.name = "low score",
       .intent = I::Entry,
       .verdict = "AVOID: Pool risk score too low.",
       .score = 29},
      // Unscored counts as 50.
      {.name = "unscored warning",
       .intent = I::Entry,
       .insight_kinds = {kW, kP, kP},
       .verdict = "Mixed signals. Review findings above before deciding."},
      {.name = "score 49 warning",
       .intent = I::Entry,
       .insight_kinds = {kW},
       .verdict = "CAUTION: Low score + risk flags. Reconsider.",
       .score = 49},
      {.name = "more concerns",
       .intent = I::Entry,
       .insight_kinds = {kW, kW, kP},
       .verdict = "CAUTION: More concerns than positives. Consider waiting."},
      {.name = "mixed",
       .intent = I::Entry,
       .insight_kinds = {kInsightNote},
       .verdict = "Mixed signals. Review findings above before deciding."},
      {.name = "exit low",
       .intent = I::Exit,
       .verdict = "EXIT recommended: Pool score critically low.",
       .score = 39},
      {.name = "exit flags",
       .intent = I::Exit,
       .insight_kinds = {kW, kW},
       .verdict = "EXIT recommended: Multiple risk flags."},
      {.name = "exit one flag",
       .intent = I::Exit,
       .insight_kinds = {kW},
       .verdict = "Consider reducing position."},
      {.name = "exit calm",
       .intent = I::Exit,
       .insight_kinds = {kP},
       .verdict = "No urgent reason to exit."},
      {.name = "portfolio only sol",
       .intent = I::Portfolio,
       .verdict = "Consider adding token positions for diversification.",
       .opportunities = 2,
       .tokens = 0},
      {.name = "portfolio opportunities",
       .intent = I::Portfolio,
       .verdict = "Opportunities available. Use /scout for details.",
       .opportunities = 2,
       .tokens = 1},
      {.name = "portfolio quiet", .intent = I::Portfolio, .insight_kinds = {kInsightNote}},
      {.name = "launch poor",
       .intent = I::Launch,
       .verdict = "Need at least 0.1 SOL to create a memecoin.",
       .sol = 0.099},
      {.name = "launch",
       .intent = I::Launch,
       .verdict = "Ready to launch. Use: vmr vpool create \"NAME\" \"SYM\"",
       .sol = 0.1},
      {.name = "scout", .intent = I::Scout, .insight_kinds = {kInsightNote}},
  };
  for (const PlannerVerdictRow& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty state is enough because the composer takes the facts from the task; it also
    // guarantees that the log starts empty.
    auto state = tui_new_state(Network::Localhost);
    AdvisorContext context{.state = *state};
    AdvisorTask task;
    task.intent = row.intent;
    // Despite its name the function records insights of any kind, positives and notes included.
    // The short text "x." is what the check for a missing verdict looks for.
    for (uint8_t kind : row.insight_kinds) add_risk_issue(task, kind, "x.");
    // -1 becomes "not scored" and the total is raised to 0 first, since casting -1 to uint8_t
    // would give 255, a very high score.
    task.scored = row.score >= 0;
    task.score.total = static_cast<uint8_t>(std::max(row.score, 0));
    // A zero threshold has to clear the known flag as well, so that rows without a budget are
    // judged on score and insights alone.
    task.threshold_known = row.threshold != 0;
    task.threshold = row.threshold;
    task.escape = row.escape;
    task.paused = row.paused;
    task.risk_findings = row.risks;
    task.opportunities = row.opportunities;
    // Tells an unknown balance (-1) from a known wallet without tokens (0). Only the second may
    // lead to the advice to diversify.
    task.balance_known = row.tokens >= 0;
    task.token_accounts = static_cast<uint8_t>(std::max(row.tokens, 0));
    task.sol = row.sol;
    advisor_compose_answer(context, task);
    const std::vector<std::string> log = testing::chat_transcript(*state);
    // Stops the test before log[0] is read if nothing was posted. It ends the whole function, so
    // later rows do not run.
    ASSERT_EQ(log.size(), 1u);
    // Without a verdict the answer must end in the last insight, " x.", whichever mark precedes
    // it. Had a verdict been added, the ending would differ.
    const std::string tail = row.verdict.empty() ? std::string(" x.") : " " + row.verdict;
    EXPECT_TRUE(log[0].ends_with(tail)) << log[0];
  }
}

// The answer stops before the first insight that does not fit and drops the verdict when little
// room is left; a status question posts an answer only with insights.
TEST(AdvisorPlanner, ComposedAnswerBudget) {
  auto state = tui_new_state(Network::Localhost);
  AdvisorContext context{.state = *state};
  AdvisorTask task;
  task.intent = AdvisorIntent::Exit;
  const std::string long_text(120, 'w');
  // Tries to add two insights more than the task can hold. The count checked next must stay at the
  // capacity, so the surplus ones are dropped and nothing is written past the end.
  for (size_t i = 0; i < kTaskInsights + 2; ++i) add_risk_issue(task, kInsightWarning, long_text);
  EXPECT_EQ(task.insight_count, kTaskInsights);
  advisor_compose_answer(context, task);
  // "Exit assessment:" (16) and four " - " + 120 bytes (123 each) make 508; a fifth does not fit.
  std::string expected = "Exit assessment:";
  // Four insights are expected and no verdict. An exit question with two or more warnings would
  // normally end in "EXIT recommended: Multiple risk flags.", so its absence shows that the
  // verdict was left out for lack of room.
  for (int i = 0; i < 4; ++i) expected += " - " + long_text;
  std::vector<std::string> log = testing::chat_transcript(*state);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "1/0/0: " + expected);

  AdvisorTask status;
  status.intent = AdvisorIntent::Status;
  advisor_compose_answer(context, status);
  // The log still holds only the earlier exit answer, so the status task without insights has
  // posted nothing.
  EXPECT_EQ(testing::chat_transcript(*state).size(), 1u);
  add_risk_issue(status, kInsightNote, "Noted.");
  advisor_compose_answer(context, status);
  log = testing::chat_transcript(*state);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "1/0/0:  . Noted.");
}

// Freshness past five minutes scales the score and warns; an analysis without an address takes
// the pool analysed last.
TEST(AdvisorPlanner, StaleDataAndLastPool) {
  // The fixture's last contact is 30 s before the base time, so adding 370 s makes the data 400 s
  // old, past the limit of 300 s.
  auto state = planner_state(kPlannerNowMs + 370'000);
  AdvisorContext context{.state = *state};
  // No address and no pool analysed yet.
  context.roads->run_plan(context, AdvisorIntent::AnalyzePool, "");
  // A missing address ends the action before its tool line, unlike an address that matches no
  // pool, where the tool line comes first and the error after it. The plan still closes with an
  // answer, and the freshness is shown even though no pool was scored.
  EXPECT_EQ(testing::chat_transcript(*state),
            (std::vector<std::string>{"5/0/0: No pool address. Paste one or use /pools.",
                                      "1/0/0: Could not analyze pool. | Data:STALE (400s)"}));

  // A second state keeps the error messages of the first run out of the log that is indexed below.
  auto named = planner_state(kPlannerNowMs + 370'000);
  {
    // The block ends the lock before the plan runs, because the planner takes the state lock
    // itself and the caller must not hold it.
    StateLock held(*named);
    // The last pool is kept as base58 text, the same form in which an address is typed in a
    // question.
    named->feed.advisor_last_pool.assign(to_base58(TuiFixtureKeys::pool_sol_usdc()));
  }
  AdvisorContext again{.state = *named};
  again.roads->run_plan(again, AdvisorIntent::AnalyzePool, "");
  const std::vector<std::string> log = testing::chat_transcript(*named);
  // Guards the fixed positions read below: the tool line is first, the pool text second and the
  // score third. The points in the score's brackets are not scaled and still add up to 77, while
  // the total in front of them is the reduced 53.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "2/1/1: analyze_pool");
  // 77 x 70 / 100 = 53: a caution, which asks for the risk scan.
  EXPECT_EQ(log[2],
            "3/11/1: Score:53/100 [TVL:10 Bal:15 Act:15 Fee:7 Amp:10 Trend:10 Farm:10] +balanced "
            "+active +farm -stale_data ");
  // The risk scan is not part of a plain pool analysis, as a fresh pool scoring 77 runs without
  // it. Its note in turn 2 shows that the caution added it.
  EXPECT_NE(std::find(log.begin(), log.end(), "4/0/2: Checking for risks on this pool..."),
            log.end());
  // Only the beginning is compared, which covers the reduced score, the age and the positives.
  // With the score at 53, the positive remark on the pool's risk score that a 77 earns must be
  // gone.
  EXPECT_TRUE(
      log.back().starts_with("1/0/0: Pool analysis: Score:53/100 | Data:STALE (400s) + "
                             "Active trading volume. + Pool has active farm (~630720.0% "
                             "APR). + No risk issues found."))
      << log.back();
  // Both warnings must stand next to each other and in this order, the stale data first and then
  // the caution that results from it.
  EXPECT_NE(log.back().find(" - Data is stale. Scores may be inaccurate. - CAUTION: Pool risk "
                            "score 53/100."),
            std::string::npos)
      << log.back();
}

// The transcript of the launch question compares the guide with this same constant, so a changed
// text would pass there. The size and line count here catch an accidental edit; a deliberate one
// has to update both numbers.
TEST(AdvisorPlanner, LaunchGuideText) {
  EXPECT_EQ(kLaunchGuideText.size(), 463u);
  // Eleven line breaks and none at the end make twelve lines, so the message does not close with
  // an empty one.
  EXPECT_EQ(std::count(kLaunchGuideText.begin(), kLaunchGuideText.end(), '\n'), 11);
  EXPECT_FALSE(kLaunchGuideText.ends_with('\n'));
}

}  // namespace
}  // namespace vmr::tui
