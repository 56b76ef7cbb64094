#include "tui/advisor/planner.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "core/decimal_amount.hpp"
#include "core/fixed_format.hpp"
#include "core/strings.hpp"
#include "mcp/tools_general.hpp"
#include "pool/quote.hpp"
#include "protocol/farm/apr.hpp"
#include "tui/advisor/answer_texts.hpp"
#include "tui/advisor/chat_engine.hpp"
#include "tui/advisor/scans.hpp"
#include "tui/advisor/scoring.hpp"
#include "tui/advisor/slash_commands.hpp"
#include "tui/advisor/text_builder.hpp"
#include "tui/advisor/tools.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

const std::string_view kLaunchGuideText =
    "Create a memecoin via bonding curve:\n"
    "  vmr vpool create \"Name\" \"SYM\"\n"
    "\n"
    "Options:\n"
    "  --base-price <lamports>  Initial price (default: 1000)\n"
    "  --slope <lamports>       Price curve steepness (default: 100)\n"
    "  --supply <tokens>        Total supply (default: 1B)\n"
    "  --target <SOL>           Graduation target (default: 250 SOL)\n"
    "\n"
    "Cost: 0.1 SOL creation fee\n"
    "Flow: Bonding curve -> graduation at target -> real AMM pool\n"
    "Holders vest over 20h, creator over 50h post-graduation.";

namespace {

using sv = std::string_view;

// ---- Classifier -------------------------------------------------------------------------------

struct KeywordRow {
  std::initializer_list<sv> keywords;
  AdvisorIntent intent;
  bool needs_address;  // the row counts only when the question names a pool address
};

// Tried in order; the first row with a keyword in the question wins, so the order is the meaning:
// entry and exit come before risk ("should i exit, is it risky" is an exit question), and the bare
// "pool" row sits after the scouting phrases so that "best pool" still means scouting.
const KeywordRow kKeywordRows[] = {
    {{"should i add", "should i enter", "should i deposit", "enter pool", "add liquidity",
      "provide liquidity"},
     AdvisorIntent::Entry,
     false},
    {{"should i exit", "should i remove", "should i withdraw", "exit pool", "remove liquidity"},
     AdvisorIntent::Exit,
     false},
    {{"portfolio", "overview", "how am i doing", "my positions", "summary"},
     AdvisorIntent::Portfolio,
     false},
    {{"what's happening", "what happened", "anything new", "news", "market", "update me"},
     AdvisorIntent::Market,
     false},
    {{"is it safe", "risky", "risk", "danger", "concern"}, AdvisorIntent::Risk, false},
    {{"opportunity", "opportunities", "scout", "alpha", "find me", "best pool", "where should"},
     AdvisorIntent::Scout,
     false},
    {{"quote", "how much would", "swap rate", "price for"}, AdvisorIntent::Quote, false},
    {{"analyze", "tell me about", "look at", "inspect", "examine", "check pool", "about pool",
      "details"},
     AdvisorIntent::AnalyzePool,
     true},
    {{"pool"}, AdvisorIntent::AnalyzePool, true},
    {{"balance", "wallet", "how much do i", "my tokens", "what do i have", "my balance"},
     AdvisorIntent::Balance,
     false},
    {{"pools", "list pool", "top pool", "show pool", "all pool"}, AdvisorIntent::ListPools, false},
    {{"farm", "farming", "stake", "staking", "yield", "apy", "apr"}, AdvisorIntent::Farms, false},
    {{"create a token", "launch a token", "make a coin", "create a coin", "launch a coin",
      "create memecoin", "launch memecoin", "make memecoin"},
     AdvisorIntent::Launch,
     false},
    {{"memecoin", "meme coin", "virtual pool", "vpool", "launches", "bonding curve", "meme token"},
     AdvisorIntent::Memecoins,
     false},
    {{"orderbook", "order book", "orders", "bid", "ask", "spread", "limit order"},
     AdvisorIntent::Orderbook,
     false},
    {{"governance", "proposal", "vote", "voting", "dao", "quorum"},
     AdvisorIntent::Governance,
     false},
    {{"explain", "what is", "what are", "how does", "how do", "teach me", "define"},
     AdvisorIntent::Explain,
     false},
    {{"status", "health", "connected", "system"}, AdvisorIntent::Status, false},
    {{"help"}, AdvisorIntent::Help, false},
};

// Prefixes of an explain question, searched in the text as typed.
constexpr sv kExplainPrefixes[] = {"explain ", "what is ", "what are ", "how does ",
                                   "how do ",  "define ",  "teach me "};

constexpr sv kWhatTopicText =
    "What topic? Try: il, tvl, amp, stableswap, lp, farming, vpool, ml, governance";
constexpr sv kWhichPoolText = "Which pool? Paste an address or use /pools to find one.";

// ---- Plans ------------------------------------------------------------------------------------

inline constexpr size_t kPlanSteps = 12;

// The steps of one question, with the turn each was pushed on. Insights push follow-up steps while
// the plan runs, so the list grows under its own loop; the cap of twelve keeps a question from
// planning forever, and a step pushed twice is skipped when it comes up again (each action runs
// once per task).
struct Plan {
  std::array<AdvisorAction, kPlanSteps> actions{};
  std::array<uint8_t, kPlanSteps> steps{};
  uint8_t count = 0;
};

void push_recent_action(Plan& plan, AdvisorAction action, uint8_t value) {
  // A full plan drops the step silently: the answer is composed from what did run.
  if (plan.count >= kPlanSteps) return;
  plan.actions[plan.count] = action;
  plan.steps[plan.count] = value;
  ++plan.count;
}

void push_plan_step(Plan& plan, AdvisorAction action) { push_recent_action(plan, action, 1); }

// When a planned step runs, by whether the question names a pool address.
enum class When : uint8_t { Always, WithAddress, WithoutAddress };

struct PlannedStep {
  AdvisorAction action;
  When when = When::Always;
};

struct IntentPlan {
  AdvisorIntent intent;
  sv progress;  // empty: none
  std::initializer_list<PlannedStep> steps;
};

using A = AdvisorAction;
using I = AdvisorIntent;

// Explain, help and a quote without an address have no plan; they answer on their own.
const IntentPlan kIntentPlans[] = {
    {I::AnalyzePool, "", {{A::AnalyzePool}}},
    {I::ListPools, "", {{A::ListPools}}},
    {I::Balance, "", {{A::Balance}}},
    {I::Risk, "", {{A::Balance}, {A::RiskScan}}},
    {I::Scout, "", {{A::ScoutScan}, {A::ListPools}}},
    {I::Entry,
     "Planning entry strategy...",
     {{A::Balance}, {A::AnalyzePool, When::WithAddress}, {A::ListPools, When::WithoutAddress}}},
    {I::Exit,
     "Evaluating exit...",
     {{A::Balance}, {A::AnalyzePool, When::WithAddress}, {A::RiskScan}}},
    {I::Portfolio,
     "Full portfolio analysis...",
     {{A::Balance}, {A::ListPools}, {A::RiskScan}, {A::ScoutScan}, {A::Farms}, {A::Governance}}},
    {I::Market,
     "Scanning market activity...",
     {{A::Status},
      {A::ListPools},
      {A::ScoutScan},
      {A::RiskScan},
      {A::Orderbooks},
      {A::Governance}}},
    {I::Farms, "", {{A::Farms}}},
    {I::Quote, "", {{A::AnalyzePool}, {A::SwapQuote}}},
    {I::Memecoins, "", {{A::VirtualPools}}},
    {I::Launch,
     "Looking at memecoin launches...",
     {{A::VirtualPools}, {A::Balance}, {A::LaunchGuide}}},
    {I::Orderbook, "", {{A::Orderbooks}}},
    {I::Governance, "", {{A::Governance}}},
    {I::Status, "", {{A::Status}}},
    {I::General,
     "Let me look into that...",
     {{A::Status}, {A::Balance}, {A::AnalyzePool, When::WithAddress}, {A::ListPools}}},
};

const IntentPlan* plan_for(AdvisorIntent intent) {
  for (const IntentPlan& plan : kIntentPlans) {
    if (plan.intent == intent) return &plan;
  }
  return nullptr;
}

// ---- Actions ----------------------------------------------------------------------------------

constexpr uint8_t kTopPoolsListed = 5;
// 10^19 is the largest power of ten a u64 holds.
constexpr uint8_t kMaxQuoteDecimals = 19;

struct ActionInfo {
  sv tool;
  ChatTag tag;
};

constexpr ActionInfo kActionInfo[kAdvisorActions] = {
    {"check_balance", ChatTag::CheckBalance},
    {"list_pools", ChatTag::ListPools},
    {"analyze_pool", ChatTag::AnalyzePool},
    {"risk_scan", ChatTag::RiskScan},
    {"scout_scan", ChatTag::ScoutScan},
    {"farm_check", ChatTag::FarmCheck},
    {"swap_quote", ChatTag::SwapQuote},
    {"status", ChatTag::SystemStatus},
    {"list_vpools", ChatTag::ListVpools},
    {"vpool_guide", ChatTag::LaunchGuide},
    {"orderbook_summary", ChatTag::OrderbookSummary},
    {"governance_status", ChatTag::GovernanceStatus},
};

size_t index_of(AdvisorAction action) { return static_cast<size_t>(action); }
bool done(const AdvisorTask& task, AdvisorAction action) { return task.done[index_of(action)]; }

void post_call(AdvisorContext& context, AdvisorAction action) {
  advisor_post_tool_call(context, kActionInfo[index_of(action)].tag,
                         kActionInfo[index_of(action)].tool);
}

void post_result(AdvisorContext& context, AdvisorAction action, sv text) {
  advisor_post_chat_message(context, kActionInfo[index_of(action)].tag, text);
}

struct Tier {
  uint8_t tier;
  uint8_t threshold;
};

// The wallet's budget tier and its threshold: the smaller the wallet, the higher the threshold.
// Above 100 the verdicts warn about the budget, above 150 it is too tight for a new position.
Tier tier_of(uint64_t lamports) {
  if (lamports < 100'000'000) return {0, 255};
  if (lamports < 500'000'000) return {1, 200};
  if (lamports < 2'000'000'000) return {2, 150};
  if (lamports < 10'000'000'000) return {3, 100};
  return {4, 100};
}

void run_balance(AdvisorContext& context, AdvisorTask& task) {
  post_call(context, A::Balance);
  std::array<char, kAnswerText> text;
  uint16_t length = 0;
  {
    StateLock held(context.state);
    AppState& state = context.state;
    length = describe_balance(held, state, text);
    task.lamports = state.sol_balance;
    task.token_accounts = state.token_balance_count;
    // The escape budget is shared by every question of the session and spent under the lock, so
    // two questions in a row cannot both spend its last unit.
    if (state.escape_budget > 0) {
      task.escape = true;
      --state.escape_budget;
    }
  }
  task.sol = lamports_in_sol(task.lamports);
  task.balance_known = true;
  const Tier tier = tier_of(task.lamports);
  task.tier = tier.tier;
  task.threshold = tier.threshold;
  task.threshold_known = true;
  post_result(context, A::Balance, {text.data(), length});
}

void run_list_pools(AdvisorContext& context, AdvisorTask& task) {
  post_call(context, A::ListPools);
  std::array<char, kAnswerText> text;
  uint16_t length = 0;
  {
    StateLock held(context.state);
    length = describe_top_pools(held, context.state, kTopPoolsListed, text);
    task.pools = static_cast<uint32_t>(context.state.pool_map.entries.size());
  }
  post_result(context, A::ListPools, {text.data(), length});
}

void post_pool(AdvisorContext& context, const PoolInfo& pool) {
  std::array<char, kAnswerText> text;
  post_result(context, A::AnalyzePool, {text.data(), describe_pool(pool, text)});
}

void run_analyze_pool(AdvisorContext& context, AdvisorTask& task) {
  // Freshness first and once per task: the score below is discounted by it.
  if (!task.freshness_computed) {
    int64_t last_contact = 0;
    bool healthy = false;
    {
      StateLock held(context.state);
      last_contact = context.state.last_contact;
      healthy = context.state.reachable;
    }
    task.freshness = data_freshness(last_contact, healthy, context.state.seams.now_unix_seconds());
    task.freshness_computed = true;
  }
  // A pool the task came with is described as it is; only an address is looked up, and the
  // insights must describe the same pool the text does.
  if (task.pool_loaded) {
    post_call(context, A::AnalyzePool);
    post_pool(context, task.pool);
    fill_pool_analysis(context.state, task, task.pool);
  } else {
    // The state's text may change once the lock is released: keep a copy.
    std::array<char, kPubkeyBase58Max> last{};
    sv address = task.address.value_or(sv());
    if (address.empty()) {
      StateLock held(context.state);
      const sv stored = context.state.feed.advisor_last_pool.view();
      const size_t n = std::min(stored.size(), last.size());
      std::copy_n(stored.data(), n, last.data());
      address = sv(last.data(), n);
    }
    if (address.empty()) {
      advisor_post_error(context, "No pool address. Paste one or use /pools.");
      return;
    }
    post_call(context, A::AnalyzePool);
    const std::optional<PoolInfo> pool = advisor_lookup_pool(context.state, address);
    if (!pool) {
      advisor_post_error(context, "Pool not found. Check the address.");
      add_risk_issue(task, kInsightWarning, "Pool address not found on-chain.");
      return;
    }
    task.pool = *pool;
    task.pool_present = true;
    task.pool_loaded = true;
    fill_pool_analysis(context.state, task, task.pool);
    post_pool(context, task.pool);
  }
  task.score = advisor_score_pool(task.pool, task.has_farm, task.farm_apr);
  task.scored = true;
  if (task.freshness_computed) apply_freshness(task.score, task.freshness);
  std::array<char, kPoolScoreText> score;
  const uint8_t length = format_pool_score(task.score, score);
  if (length > 0)
    advisor_post_chat_message(context, ChatTag::PoolScoreTags, {score.data(), length});
}

// A scan's text and the number of its findings. Text and findings are taken under one lock so
// that the count in the insights matches the text the user reads; only the count is kept, to feed
// the plan.
template <uint16_t (*kDescribe)(const StateLock&, const AppState&, AnswerBuffer),
          uint8_t (*kScan)(const StateLock&, const AppState&, ScanResults)>
uint8_t run_scan(AdvisorContext& context, AdvisorAction action) {
  post_call(context, action);
  std::array<char, kAnswerText> text;
  uint16_t length = 0;
  uint8_t found = 0;
  {
    StateLock held(context.state);
    length = kDescribe(held, context.state, text);
    std::array<ScanFinding, kScanFindingsMax> findings;
    found = kScan(held, context.state, findings);
  }
  post_result(context, action, {text.data(), length});
  return found;
}

// A text of the state, and a count read under the same lock, so that the insights count what the
// text listed even while a loader refreshes the state.
template <uint16_t (*kDescribe)(const StateLock&, const AppState&, AnswerBuffer), class Count>
void run_text(AdvisorContext& context, AdvisorAction action, Count count) {
  post_call(context, action);
  std::array<char, kAnswerText> text;
  uint16_t length = 0;
  {
    StateLock held(context.state);
    length = kDescribe(held, context.state, text);
    count(context.state);
  }
  post_result(context, action, {text.data(), length});
}

// Callers keep `exponent` at most kMaxQuoteDecimals, so the product never wraps.
uint64_t power_of_ten(uint8_t exponent) {
  uint64_t value = 1;
  for (uint8_t i = 0; i < exponent; ++i) value *= 10;
  return value;
}

void run_swap_quote(AdvisorContext& context, const AdvisorTask& task) {
  if (!task.pool_present) return;
  post_call(context, A::SwapQuote);
  const PoolInfo& pool = task.pool;
  std::array<char, kAnswerText> buffer;
  sv text;
  // The quote is for one whole token in; a mint claiming more decimals than a u64 can scale is
  // reported as a math error rather than quoted wrong.
  if (pool.decimals0 > kMaxQuoteDecimals) {
    text = "Math error computing swap quote.";
  } else {
    const uint64_t amount_in = power_of_ten(pool.decimals0);
    const auto out = quote_swap_out_checked(pool.pool.balance0, pool.pool.balance1, amount_in,
                                            pool.pool.amp, pool.pool.fee_bps);
    if (!out) {
      text = "Math error computing swap quote.";
    } else if (*out == 0) {
      text = "Swap would produce 0 output.";
    } else {
      const uint64_t slip =
          compute_slippage_bps(amount_in, *out, pool.pool.balance0, pool.pool.balance1);
      const auto written = format_fixed(
          buffer, "{:.4f} {} -> {:.4f} {} ({:.2f}% slip)",
          human_amount(static_cast<double>(amount_in), pool.decimals0),
          pool.symbol0_len ? pool.symbol0_view() : sv("T0"),
          human_amount(static_cast<double>(*out), pool.decimals1),
          pool.symbol1_len ? pool.symbol1_view() : sv("T1"), static_cast<double>(slip) / 100.0);
      text = written ? *written : sv("Math error computing swap quote.");
    }
  }
  post_result(context, A::SwapQuote, text);
}

// ---- Insights ---------------------------------------------------------------------------------

template <class... T>
void add_insight(AdvisorTask& task, uint8_t kind, fmt::format_string<T...> format, T&&... args) {
  std::array<char, kInsightText> text;
  const auto written = format_fixed(text, format, std::forward<T>(args)...);
  if (written) add_risk_issue(task, kind, *written);
}

// Follow-up steps are pushed with the turn after the one that found the reason for them, so the
// chat shows them as the next turn of the conversation.
void push_unless_done(Plan& plan, const AdvisorTask& task, AdvisorAction action, uint8_t next) {
  if (!done(task, action)) push_recent_action(plan, action, next);
}

void analysis_insights(AdvisorContext& context, AdvisorTask& task, Plan& plan, uint8_t next) {
  if (task.freshness_computed && task.freshness.dead) {
    add_risk_issue(task, kInsightWarning, "Data is DEAD. Scores are unreliable.");
  } else if (task.freshness_computed && task.freshness.stale) {
    add_risk_issue(task, kInsightWarning, "Data is stale. Scores may be inaccurate.");
  }
  if (task.scored) {
    const uint8_t total = task.score.total;
    if (total < 30) {
      // Nothing else about a pool this bad is worth adding: the other notes would soften it.
      add_insight(task, kInsightWarning, "DANGER: Pool risk score {}/100. Avoid.", total);
      return;
    }
    if (total < 60) {
      add_insight(task, kInsightWarning, "CAUTION: Pool risk score {}/100.", total);
      push_unless_done(plan, task, A::RiskScan, next);
    } else {
      add_insight(task, kInsightPositive, "Pool risk score {}/100.", total);
    }
    const uint16_t tags = task.score.tags;
    if (tags & kTagImbalanced) {
      add_risk_issue(task, kInsightWarning, "Balance ratio >5:1 - pool may be imbalanced.");
    }
    if (tags & kTagCrash) {
      add_risk_issue(task, kInsightWarning, "Price dropped >10% in recent candles.");
    }
    if (tags & kTagGoodTvl) add_risk_issue(task, kInsightPositive, "Good liquidity depth.");
    if (tags & kTagActive) add_risk_issue(task, kInsightPositive, "Active trading volume.");
  } else {
    // Without a score the reserves' depth alone is judged.
    if (task.tvl < 10'000'000 && !done(task, A::RiskScan)) {
      add_risk_issue(task, kInsightWarning, "Low TVL pool - higher slippage risk.");
      push_recent_action(plan, A::RiskScan, next);
    }
    if (task.tvl > 100'000'000) add_risk_issue(task, kInsightPositive, "Good liquidity depth.");
  }
  if (task.paused) add_risk_issue(task, kInsightWarning, "Pool is PAUSED. No trading possible.");
  if (task.has_farm && !done(task, A::Farms)) {
    if (task.farm_apr > 0) {
      add_insight(task, kInsightPositive, "Pool has active farm (~{:.1f}% APR).", task.farm_apr);
    } else {
      add_risk_issue(task, kInsightNote, "Pool has a linked farm.");
    }
    push_recent_action(plan, A::Farms, next);
  }
  if (task.intent == I::Entry || task.intent == I::Quote) {
    push_unless_done(plan, task, A::Balance, next);
    push_unless_done(plan, task, A::SwapQuote, next);
  }
  if (task.threshold_known && (task.intent == I::Entry || task.intent == I::Exit) &&
      task.threshold >= 101) {
    add_insight(task, kInsightWarning, "Budget is {}. Be conservative.",
                treasury_tier_name(task.tier));
  }
  add_risk_issue(task, kInsightNote,
                 task.stable ? "Stable pool (high amp) - low IL for pegged assets."
                             : "Volatile pool - watch for impermanent loss.");
  // Order books are only worth a step when some were loaded; the loaders fill them on their own
  // threads, so the count is read under the lock.
  if (!done(task, A::Orderbooks) && task.intent != I::Balance) {
    bool books = false;
    {
      StateLock held(context.state);
      books = context.state.orderbooks.count > 0;
    }
    if (books) push_recent_action(plan, A::Orderbooks, next);
  }
}

void run_insights(AdvisorContext& context, AdvisorAction action, AdvisorTask& task, Plan& plan,
                  uint8_t step) {
  const auto next = static_cast<uint8_t>(step + 1);
  switch (action) {
    case A::Balance:
      if (!task.balance_known) break;
      // A wallet holding only SOL: entry and portfolio questions get the pool list as their next
      // step, to show where it could go.
      if (task.lamports > 0 && task.token_accounts == 0) {
        add_risk_issue(task, kInsightSuggestion, "Only SOL in wallet. Consider diversifying.");
        if ((task.intent == I::Entry || task.intent == I::Portfolio) && !done(task, A::ListPools)) {
          push_recent_action(plan, A::ListPools, next);
        }
      } else if (task.lamports == 0 && task.token_accounts == 0) {
        add_risk_issue(task, kInsightWarning, "Wallet appears empty or not loaded.");
      } else if (task.token_accounts > 0 && task.intent == I::Portfolio &&
                 !done(task, A::RiskScan)) {
        push_recent_action(plan, A::RiskScan, next);
      }
      break;
    case A::ListPools:
      if (task.pools > 0) {
        add_insight(task, kInsightNote, "{} pool(s) on-chain.", task.pools);
      } else {
        add_risk_issue(task, kInsightNote, "No pools found on this network.");
      }
      break;
    case A::AnalyzePool:
      if (task.pool_loaded) analysis_insights(context, task, plan, next);
      break;
    case A::RiskScan:
      if (task.risk_findings > 0) {
        add_insight(task, kInsightWarning, "{} risk issue(s) detected.", task.risk_findings);
      } else {
        add_risk_issue(task, kInsightPositive, "No risk issues found.");
      }
      break;
    case A::ScoutScan:
      if (task.opportunities > 0) {
        add_insight(task, kInsightPositive, "{} opportunity(s) found.", task.opportunities);
        if (task.intent == I::Scout) push_unless_done(plan, task, A::Farms, next);
      }
      if (task.vpools > 0) push_unless_done(plan, task, A::VirtualPools, next);
      break;
    case A::Farms:
      if (task.farms > 0)
        add_insight(task, kInsightNote, "{} farm(s) active on-chain.", task.farms);
      break;
    case A::VirtualPools:
      if (task.vpools > 0) {
        add_insight(task, kInsightNote, "{} virtual pool(s) active.", task.vpools);
        if (task.intent == I::Scout) push_unless_done(plan, task, A::Farms, next);
      }
      break;
    case A::Orderbooks:
      if (task.active_books > 0) {
        add_insight(task, kInsightNote, "{} active orderbook(s) with orders.", task.active_books);
      }
      break;
    case A::Governance:
      if (task.voting_proposals > 0) {
        add_insight(task, kInsightNote, "{} governance proposal(s) in voting.",
                    task.voting_proposals);
        if (task.intent == I::Governance) push_unless_done(plan, task, A::Balance, next);
      }
      break;
    case A::SwapQuote:
    case A::Status:
    case A::LaunchGuide:
      break;
  }
}

sv progress_note(AdvisorAction action, const AdvisorTask& task) {
  const bool pool = task.pool_loaded;
  switch (action) {
    case A::Balance:
      return pool ? "Checking if you have tokens for this pool..." : "Checking your wallet...";
    case A::ListPools:
      return task.balance_known ? "Finding pools that match your assets..."
                                : "Scanning available pools...";
    case A::AnalyzePool:
      return "Analyzing pool details...";
    case A::RiskScan:
      return pool ? "Checking for risks on this pool..." : "Running risk assessment...";
    case A::ScoutScan:
      return "Scanning for opportunities...";
    case A::Farms:
      return pool ? "Checking for farming rewards..." : "Checking farming status...";
    case A::SwapQuote:
      return "Getting swap quote...";
    case A::Status:
      return "Checking system status...";
    case A::VirtualPools:
      return "Checking memecoin launches...";
    case A::LaunchGuide:
      return "Preparing launch guide...";
    case A::Orderbooks:
      return "Checking orderbook activity...";
    case A::Governance:
      return pool ? "Checking governance for this pool..." : "Checking governance proposals...";
  }
  return "";
}

// ---- Explain ----------------------------------------------------------------------------------

void answer_explain(AdvisorContext& context, sv question) {
  for (sv prefix : kExplainPrefixes) {
    const size_t at = question.find(prefix);
    if (at == sv::npos) continue;
    const sv topic = trim(question.substr(at + prefix.size()), " ?.");
    if (topic.empty()) continue;
    advisor_post_tool_call(context, ChatTag::Explain, "explain");
    advisor_post_chat_message(context, ChatTag::Explain, mcp::advisor_explain_topic(topic));
    return;
  }
  advisor_post_text(context, kWhatTopicText);
}

// ---- Composed answer --------------------------------------------------------------------------

sv header_of(const AdvisorTask& task) {
  switch (task.intent) {
    case I::AnalyzePool:
      return task.pool_loaded ? "Pool analysis:" : "Could not analyze pool.";
    case I::Risk:
      return "Risk assessment:";
    case I::Scout:
      return "Opportunity scan:";
    case I::Entry:
      return "Entry assessment:";
    case I::Exit:
      return "Exit assessment:";
    case I::Portfolio:
      return "Portfolio summary:";
    case I::Market:
      return "Market overview:";
    case I::Memecoins:
      return "Virtual pool scan:";
    case I::Launch:
      return "Memecoin launch guide:";
    case I::Orderbook:
      return "Orderbook overview:";
    case I::Governance:
      return "Governance status:";
    case I::General:
      return "Here's what I found:";
    default:
      return "";
  }
}

// The verdict's checks go from the hardest stop to the softest: a paused pool cannot be entered
// whatever its score, and the escape budget only relaxes the budget rule, never the score rules.
sv entry_verdict(const AdvisorTask& task, unsigned positives, unsigned warnings, unsigned score,
                 bool tight) {
  if (task.paused) return "WAIT: Pool is paused, cannot enter.";
  if (tight && task.escape) {
    if (score < 30) return "ESCAPE MODE: Tax relaxed, but score too low. Still avoid.";
    if (score < 50 && warnings > 0) return "ESCAPE MODE: Tax relaxed. CAUTION: Low score.";
    return "ESCAPE MODE: Tax relaxed for this evaluation. Proceed carefully.";
  }
  if (tight) return "WAIT: Budget too tight for new positions.";
  if (score < 30) return "AVOID: Pool risk score too low.";
  if (score <= 49 && warnings > 0) return "CAUTION: Low score + risk flags. Reconsider.";
  if (warnings > positives) return "CAUTION: More concerns than positives. Consider waiting.";
  if (positives > 0 && warnings == 0) return "Looks good for entry. Use /quote for exact amounts.";
  return "Mixed signals. Review findings above before deciding.";
}

sv verdict_of(const AdvisorTask& task) {
  unsigned positives = 0;
  unsigned warnings = 0;
  for (uint8_t i = 0; i < task.insight_count; ++i) {
    if (task.insights[i].kind == kInsightPositive) ++positives;
    if (task.insights[i].kind == kInsightWarning) ++warnings;
  }
  // An unscored pool counts as middling, so neither the "avoid" nor the "looks good" verdict is
  // reached on missing data.
  const unsigned score = task.scored ? task.score.total : 50;
  const bool tight = task.threshold_known && task.threshold >= 151;
  switch (task.intent) {
    case I::Risk:
      if (task.risk_findings == 0) return "Portfolio looks healthy.";
      if (task.risk_findings >= 3) return "Multiple risks detected. Review each carefully.";
      return "Some issues to address.";
    case I::Entry:
      return entry_verdict(task, positives, warnings, score, tight);
    case I::Exit:
      if (score < 40) return "EXIT recommended: Pool score critically low.";
      if (warnings > 1) return "EXIT recommended: Multiple risk flags.";
      if (warnings == 1) return "Consider reducing position.";
      return "No urgent reason to exit.";
    case I::Portfolio:
      if (task.balance_known && task.token_accounts == 0) {
        return "Consider adding token positions for diversification.";
      }
      if (task.opportunities > 0) return "Opportunities available. Use /scout for details.";
      return "";
    case I::Launch:
      if (task.sol < 0.1) return "Need at least 0.1 SOL to create a memecoin.";
      return "Ready to launch. Use: vmr vpool create \"NAME\" \"SYM\"";
    default:
      return "";
  }
}

// Markers of the insight kinds in the composed answer, in the order the kinds are listed.
struct KindMarker {
  uint8_t kind;
  sv marker;
};
constexpr KindMarker kKindMarkers[] = {
    {kInsightPositive, " +"},
    {kInsightWarning, " -"},
    {kInsightSuggestion, " ->"},
    {kInsightNote, " ."},
};

// Each part of the composed answer goes in only while the text is below that part's bound, which
// leaves room in the 512-byte answer for the part whole rather than cut.
constexpr size_t kScoreBefore = 482;
constexpr size_t kWalletBefore = 492;
constexpr size_t kDataBefore = 492;
constexpr size_t kInsightBefore = 510;
constexpr size_t kVerdictBefore = 472;

}  // namespace

AdvisorIntent advisor_classify_intent(std::string_view text, bool address_found) {
  // Only the first kClassifyBytes are classified, lowered into a fixed buffer: the chat thread
  // allocates nothing to classify.
  std::array<char, kClassifyBytes> lowered;
  const size_t n = std::min(text.size(), lowered.size());
  std::transform(text.begin(), text.begin() + n, lowered.begin(), ascii_lower);
  const sv lower(lowered.data(), n);
  for (const KeywordRow& row : kKeywordRows) {
    if (row.needs_address && !address_found) continue;
    if (first_keyword_in(lower, std::span(row.keywords.begin(), row.keywords.size()))) {
      return row.intent;
    }
  }
  return address_found ? I::AnalyzePool : I::General;
}

bool first_keyword_in(std::string_view text, std::span<const std::string_view> keywords) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](sv keyword) { return text.find(keyword) != sv::npos; });
}

void advisor_ask_planner(AdvisorContext& context, std::string_view text) {
  // The first base58 word is the pool the question is about; the classifier needs to know whether
  // there is one, since the pool rows only count with an address.
  const std::optional<sv> address = find_base58_token(text);
  AdvisorTask task;
  task.intent = advisor_classify_intent(text, address.has_value());
  task.question = text;
  task.address = address;
  advisor_run_plan(context, task);
}

void advisor_run_plan(AdvisorContext& context, AdvisorTask& task) {
  const bool has_address = task.address && !task.address->empty();
  switch (task.intent) {
    case I::Explain:
      answer_explain(context, task.question);
      return;
    case I::Help:
      advisor_post_chat_message(context, ChatTag::Help, kAdvisorHelpText);
      return;
    case I::Quote:
      if (!has_address) {
        advisor_post_text(context, kWhichPoolText);
        return;
      }
      break;
    default:
      break;
  }
  const IntentPlan* intent_plan = plan_for(task.intent);
  if (intent_plan == nullptr) return;
  if (!intent_plan->progress.empty()) advisor_post_progress(context, intent_plan->progress);
  Plan plan;
  for (const PlannedStep& step : intent_plan->steps) {
    if (step.when == When::WithAddress && !has_address) continue;
    if (step.when == When::WithoutAddress && has_address) continue;
    push_plan_step(plan, step.action);
  }
  // Steps that the insights add while the plan runs are run too.
  for (uint8_t i = 0; i < plan.count; ++i) {
    const AdvisorAction action = plan.actions[i];
    context.turn = plan.steps[i];
    if (i > 0) advisor_post_progress(context, progress_note(action, task));
    advisor_run_action(context, action, task);
    run_insights(context, action, task, plan, plan.steps[i]);
  }
  context.turn = 0;
  advisor_compose_answer(context, task);
}

void advisor_run_action(AdvisorContext& context, AdvisorAction action, AdvisorTask& task) {
  // Every action runs once per task, however many insights ask for it; the launch guide is a fixed
  // text and may be shown again.
  if (action != A::LaunchGuide) {
    if (done(task, action)) return;
    task.done[index_of(action)] = true;
  }
  switch (action) {
    case A::Balance:
      run_balance(context, task);
      break;
    case A::ListPools:
      run_list_pools(context, task);
      break;
    case A::AnalyzePool:
      run_analyze_pool(context, task);
      break;
    case A::RiskScan:
      task.risk_findings = run_scan<describe_risk_issues, advisor_scan_risks>(context, A::RiskScan);
      break;
    case A::ScoutScan:
      task.opportunities =
          run_scan<describe_opportunities, advisor_scan_opportunities>(context, A::ScoutScan);
      break;
    case A::Farms:
      run_text<describe_farms>(context, A::Farms,
                               [&](const AppState& state) { task.farms = state.farms.count; });
      break;
    case A::SwapQuote:
      run_swap_quote(context, task);
      break;
    case A::Status:
      run_text<describe_status>(context, A::Status, [&](const AppState& state) {
        task.pools = static_cast<uint32_t>(state.pool_map.entries.size());
        task.vpools = state.vpools.slot_count;
      });
      break;
    case A::VirtualPools:
      run_text<describe_virtual_pools>(context, A::VirtualPools, [&](const AppState& state) {
        uint32_t active = 0;
        for (uint32_t i = 0; i < state.vpools.slot_count && i < kVpoolSlots; ++i) {
          const VpoolSummary& s = state.vpools.slots[i];
          if (s.present && s.slot.status != static_cast<uint8_t>(VpoolStatus::Graduated) &&
              s.slot.pool_id != 0) {
            ++active;
          }
        }
        task.vpools = active;
      });
      break;
    case A::LaunchGuide:
      post_call(context, A::LaunchGuide);
      post_result(context, A::LaunchGuide, kLaunchGuideText);
      break;
    case A::Orderbooks:
      run_text<describe_orderbooks>(context, A::Orderbooks, [&](const AppState& state) {
        const auto books = state.orderbooks.used();
        const int64_t now = state.seams.now_unix_seconds();
        task.active_books =
            static_cast<uint8_t>(std::count_if(books.begin(), books.end(), [now](const auto& book) {
              return count_orderbook_active_orders(book.account, now) > 0;
            }));
      });
      break;
    case A::Governance:
      run_text<describe_proposals>(context, A::Governance, [&](const AppState& state) {
        const auto proposals = state.proposals.used();
        task.voting_proposals = static_cast<uint8_t>(std::count_if(
            proposals.begin(), proposals.end(),
            [](const auto& p) { return proposal_status_of(p.account) == ProposalStatus::Voting; }));
      });
      break;
  }
}

void advisor_compose_answer(AdvisorContext& context, const AdvisorTask& task) {
  if (task.intent == I::Status && task.insight_count == 0) return;
  std::array<char, kAnswerText> buffer;
  TextBuilder text(buffer);
  text.append("{}", header_of(task));
  if (task.scored && !task.score.paused && text.size() < kScoreBefore) {
    text.append(" Score:{}/100", task.score.total);
  }
  if (task.threshold_known && text.size() < kWalletBefore) {
    text.append(" | Wallet:{}", treasury_tier_name(task.tier));
  }
  if (task.freshness_computed && text.size() < kDataBefore) {
    std::array<char, kFreshnessText> fresh;
    const uint8_t length = format_freshness(task.freshness, fresh);
    if (length > 0) text.take(format_data_suffix(text.rest(), {fresh.data(), length}));
  }
  // Insights grouped by kind (positives first, then warnings, suggestions, notes); once one does
  // not fit, the rest are left out rather than cut mid-sentence.
  bool full = false;
  for (const KindMarker& group : kKindMarkers) {
    for (uint8_t i = 0; i < task.insight_count && !full; ++i) {
      const TaskInsight& insight = task.insights[i];
      if (insight.kind != group.kind) continue;
      full = text.size() >= kInsightBefore || !text.append("{} {}", group.marker, insight.view());
    }
  }
  const sv verdict = verdict_of(task);
  if (!verdict.empty() && text.size() < kVerdictBefore) text.append(" {}", verdict);
  if (text.size() > 0) advisor_post_text(context, text.view());
}

void fill_pool_analysis(AppState& state, AdvisorTask& task, const PoolInfo& pool) {
  task.stable = pool.pool.amp >= 2;
  task.tvl = pool.tvl;
  task.paused = pool.pool.paused;

  std::array<char, kPubkeyBase58Max> address;
  const std::string_view address_text = pubkey_to_base58(pool.address, address);
  {
    StateLock held(state);
    state.feed.advisor_last_pool.assign(address_text);
  }

  StateLock held(state);
  for (const auto& farm : state.farms.used()) {
    if (farm.account.pool != pool.address) continue;
    task.has_farm = true;
    if (farm.account.total_staked != 0) {
      task.farm_apr =
          farm_apr_percent(farm.account.reward_rate, farm.account.total_staked).value_or(0.0);
    }
    break;
  }
}

}  // namespace vmr::tui
