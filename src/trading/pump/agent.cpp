// `vmr pump agent`: a language model makes the entry decisions. Each cycle lists the feed's
// growing runners and the journal of past trades, asks the service's chat-completions endpoint
// for one decision in a fixed format, and acts on it: a BUY of a listed runner is a ride (or a
// printed dry run), journaled; a SELL of a mint bought in this run sells it.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/curl_request.hpp"
#include "core/decimal_amount.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "trading/pump/commands.hpp"
#include "trading/pump/feed.hpp"
#include "trading/pump/journal.hpp"
#include "trading/pump/ride.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kAgentOptions[] = {
    {"--send", OptionKind::Flag},
    pump_whole_value("--cycles"),
    pump_real_value("--max-loss"),
};
constexpr uint64_t kAgentDefaultBudget = 8'000'000;  // lamports
constexpr uint64_t kAgentDefaultCycles = 8;
constexpr double kAgentDefaultMaxLoss = 0.02;
constexpr double kAgentListMomentum = 0.5;
constexpr size_t kAgentListMax = 8;
constexpr uint32_t kAgentChatTimeoutMs = 60'000;
constexpr size_t kAgentReplyMax = 131'072;
constexpr uint64_t kAgentFeedRetryMs = 8000;
constexpr uint64_t kAgentLlmRetryMs = 6000;
constexpr uint64_t kAgentNoDecisionMs = 8000;
constexpr uint64_t kAgentCycleMs = 10'000;
// Every live BUY rides with these.
constexpr PumpRideParams kAgentRide{.trail = 15, .stop = 20, .max_hold_s = 180, .target = 30};

constexpr std::string_view kAgentSystemPrompt =
    "You are an autonomous PumpFun memecoin trading agent. GOAL: make PROFITABLE trades — actual "
    "gains,\n"
    "not just avoiding losses. You CANNOT learn a winning strategy by never trading, so you must "
    "EXPLORE\n"
    "to build a track record, then EXPLOIT what works.\n"
    "HARD TRUTH: naive momentum sniping is often -EV (you can be exit liquidity for a bot ladder). "
    "But\n"
    "SOME runners keep climbing — your edge is learning to tell them apart from your OWN trade "
    "journal.\n"
    "POLICY:\n"
    " - If you have FEWER than 4 past trades: you are in EXPLORE mode. Take a small position on "
    "the "
    "single\n"
    "   most promising runner (strongest SUSTAINED momentum + healthy liquidity, avoid the very "
    "lowest liq)\n"
    "   to GATHER DATA. Only WAIT if literally nothing has positive momentum.\n"
    " - If you have 4+ past trades: EXPLOIT. Look at which entries WON vs LOST in your journal, "
    "infer the\n"
    "   pattern (momentum range? progress range? liquidity?), and BUY only when the current market "
    "matches\n"
    "   a WINNING pattern; otherwise WAIT. Refine every cycle.\n"
    " - After a winning trade, do MORE of what won. After a loss, adjust away from that "
    "condition.\n"
    "Bias toward ACTION early (you need data); bias toward SELECTIVITY once you've learned.\n"
    "Respond in EXACTLY this format:\n"
    "DECISION: <BUY <mint> <sol> | SELL <mint> | WAIT>\n"
    "WHY: <one line grounded in the market data>\n"
    "LESSON: <specific pattern you inferred from your past trades' wins/losses>";

std::string agent_request_body(std::string_view user_prompt) {
  std::string body = R"({"messages":[{"role":"system","content":")";
  json_write_escaped(body, kAgentSystemPrompt);
  body += R"("},{"role":"user","content":")";
  json_write_escaped(body, user_prompt);
  body += R"("}],"max_tokens":500,"temperature":0.7})";
  return body;
}

// The model's answer: the first string member "content" of the reply, read as JSON (blanks,
// member order and escapes as any service writes them), with its carriage returns dropped so that
// CRLF lines read as lines. None for a reply that is not JSON or holds no such string.
std::optional<std::string> agent_reply_content(std::string_view reply) {
  const auto tree = json_parse_ordered(reply);
  if (!tree) return std::nullopt;
  auto content = json_first_string_member(*tree, "content");
  if (content) std::erase(*content, '\r');
  return content;
}

// The rest of the line after `marker`, trimmed of spaces and tabs; nothing without the marker.
std::optional<std::string_view> line_after(std::string_view text, std::string_view marker) {
  const size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + marker.size());
  rest = rest.substr(0, rest.find('\n'));
  return trim(rest, " \t");
}

// The decision's first word of 43..45 characters that decodes as a key.
std::optional<std::string> decision_mint(std::string_view decision) {
  while (!decision.empty()) {
    const size_t start = decision.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    decision.remove_prefix(start);
    const size_t end = std::min(decision.find_first_of(" \t"), decision.size());
    const std::string_view word = decision.substr(0, end);
    if (word.size() >= 43 && word.size() <= 45 && pubkey_from_base58(word)) {
      return std::string(word);
    }
    decision.remove_prefix(end);
  }
  return std::nullopt;
}

struct AgentRun {
  bool send = false;
  uint64_t cycles = kAgentDefaultCycles;
  double max_loss = kAgentDefaultMaxLoss;
  std::string budget;  // SOL, as decimal text
  std::vector<PumpJournalEntry> journal;
  PumpRideCounters counters;
  PumpRunnerTable runners;
  std::set<std::string> bought;  // mints bought in this run
};

// The user prompt of a cycle whose market lines are `market`.
std::string agent_user_prompt(const AgentRun& run, std::string_view market) {
  std::string prompt = "MARKET (live PumpFun runners):\n";
  prompt += market;
  prompt += "\nYOUR PAST TRADES (learn from these):\n";
  for (const PumpJournalEntry& e : run.journal) {
    prompt += fmt::format("{}: entered momentum={:.1f} prog={:.1f}% -> PnL={}SOL [{}]\n", e.mint,
                          e.momentum, e.progress, signed_sol_text(e.pnl, 5), e.note);
  }
  if (run.journal.empty()) prompt += "(no trades yet)\n";
  prompt += fmt::format(
      "\nCumulative PnL so far: {} SOL over {} trades.\nMax budget per buy: {} SOL. Decide now.",
      signed_sol_text(run.counters.cumulative, 5), run.counters.trades, run.budget);
  return prompt;
}

// Adds "[remark]" to an entry's note, cutting the model's reason so that both fit.
void add_journal_remark(PumpJournalEntry& entry, std::string_view remark) {
  const std::string tail = fmt::format(" [{}]", remark);
  if (tail.size() >= kPumpJournalNoteMax) return;
  if (entry.note.size() + tail.size() > kPumpJournalNoteMax) {
    entry.note.resize(kPumpJournalNoteMax - tail.size());
  }
  entry.note += tail;
}

void agent_buy(const Context& ctx, AgentRun& run, const std::string& mint, std::string note) {
  const PumpRunnerState* runner = run.runners.find(mint);
  PumpJournalEntry entry{.mint = mint,
                         .momentum = runner ? runner->momentum : 0,
                         .progress = runner ? runner->progress : 0,
                         .note = std::move(note)};
  if (run.send) {
    PumpRideParams params = kAgentRide;
    params.mint = mint;
    params.sol = run.budget;
    const PumpRideResult ride = pump_ride_trade(ctx, params, run.counters);
    // A ride that bought nothing is no trade; one whose buy may still land, or whose exit failed,
    // books nothing, yet the model is to see it.
    if (!ride.bought) {
      stderr_write("(skipped by viability gate — not journaled)\n");
      return;
    }
    entry.pnl = ride.pnl.value_or(0);
    const PumpLedger& ledger = run.counters.ledger;
    const PumpPositionState state = ledger.state(*ride.position);
    // An exit that needed retries, never got done or may still land is part of the trade's
    // record; a trade not booked is seen without a result.
    if (state == PumpPositionState::Buying) {
      add_journal_remark(entry, "BUY NOT SETTLED: its buy may still land");
    } else if (!ledger.unsettled(mint).empty()) {
      add_journal_remark(entry, "EXIT NOT SETTLED: its sell may still land");
    } else if (!ride.exit.sold) {
      add_journal_remark(
          entry, fmt::format("EXIT FAILED after {} tries: position still held", ride.exit.tries));
    } else if (ride.exit.tries > 1) {
      add_journal_remark(entry, fmt::format("exit sold at try {}", ride.exit.tries));
    }
  } else {
    eprint("[DRY] would BUY {}\n", mint);
    run.counters.trades += 1;
  }
  run.bought.insert(mint);
  if (run.journal.size() < kPumpJournalMaxEntries) run.journal.push_back(entry);
  append_pump_journal(std::string(kPumpJournalFile), entry);
}

// The model's SELL of a mint bought in this run: a forced exit of its position still held (else
// of whatever the wallet holds of it), retried on the next ticks; one that never gets done is
// journaled, so that the model sees the position it still holds. A mint whose earlier sell may
// still land is looked at again first, and while that sell is still unknown the SELL is refused
// and journaled as that sell's.
void agent_sell(const Context& ctx, AgentRun& run, const std::string& mint,
                const std::string& note) {
  const Result<Config>& config = ctx.config();
  if (!config) return;
  const RpcClient client = ctx.rpc_client(*config);
  PumpLedger& ledger = run.counters.ledger;
  PumpJournalEntry entry{.mint = mint, .note = note};
  if (!ledger.unsettled(mint).empty()) {
    ledger.look_again_all(client, mint);
    for (PumpPositionId position : ledger.bookable_positions()) {
      pump_book_position(client, run.counters, position);
    }
  }
  if (const std::string open = ledger.unsettled(mint); !open.empty()) {
    eprint("-> WAIT (SELL {}: {})\n", mint, open);
    add_journal_remark(entry, "SELL NOT SETTLED: its sell may still land");
  } else {
    // A position that is not the ride's (nothing of the mint held by one) is the wallet's: sold,
    // never booked as a trade.
    const PumpPositionId position =
        ledger.held_position(mint).value_or(ledger.open(mint, Pubkey{}, std::nullopt, 0));
    const auto sell = [&](uint64_t) { return pump_run_sell(ctx, {mint, "--tuple", "--send"}); };
    const PumpExitResult exit = pump_forced_exit(client, ledger, position, 0, sell);
    if (exit.sold) {
      if (ledger.bookable(position)) pump_book_position(client, run.counters, position);
      return;
    }
    if (exit.open) {
      add_journal_remark(entry, "SELL NOT SETTLED: its sell may still land");
    } else {
      add_journal_remark(
          entry, fmt::format("SELL FAILED after {} tries: position still held", exit.tries));
    }
  }
  if (run.journal.size() < kPumpJournalMaxEntries) run.journal.push_back(entry);
  append_pump_journal(std::string(kPumpJournalFile), entry);
}

// One cycle; its time is used up whichever way it ends.
void agent_cycle(const Context& ctx, AgentRun& run, uint64_t c) {
  const auto feed = pump_fetch_feed(ctx.settings());
  if (!feed) {
    ctx.sleep_ms(kAgentFeedRetryMs);
    return;
  }
  const int64_t now = ctx.now_unix_seconds();
  std::string market;
  std::set<std::string> listed;
  PumpFeedScan scan(*feed);
  while (const auto item = scan.next()) {
    const auto momentum = run.runners.update(*item, now);
    if (!momentum || momentum->now <= kAgentListMomentum || listed.size() >= kAgentListMax) {
      continue;
    }
    listed.emplace(item->mint);
    market += fmt::format("- {} momentum={:.1f}SOL/min progress={:.1f}% liq={:.2f}SOL\n",
                          item->mint, momentum->now, item->progress, item->liquidity);
  }
  if (listed.empty()) market = "(no runners with positive momentum this cycle)\n";

  CurlRequest request = curl_request_for(ctx.settings());
  request.method = "POST";
  request.url = ctx.settings().service_address(kServiceChatCompletionsPath);
  request.headers = {"Content-Type: application/json"};
  request.body = agent_request_body(agent_user_prompt(run, market));
  request.total_timeout_ms = kAgentChatTimeoutMs;
  request.max_reply = kAgentReplyMax;
  auto reply = curl_request(request);
  if (!reply) {
    eprint("cycle {}: LLM error LLMFailed\n", c);
    ctx.sleep_ms(kAgentLlmRetryMs);
    return;
  }
  const auto content = agent_reply_content(reply->body);
  if (!content) {
    eprint("cycle {}: LLM error LLMNoContent\n", c);
    ctx.sleep_ms(kAgentLlmRetryMs);
    return;
  }
  eprint("\n--- cycle {} ---\n{}\n", c, sanitize_outside_text(*content));
  const auto decision = line_after(*content, "DECISION:");
  if (!decision) {
    ctx.sleep_ms(kAgentNoDecisionMs);
    return;
  }
  const std::string note(line_after(*content, "WHY:").value_or("").substr(0, kPumpJournalNoteMax));

  if (decision->find("BUY") != std::string_view::npos) {
    const auto mint = decision_mint(*decision);
    if (!mint) {
      stderr_write("(BUY decision but no valid mint parsed)\n");
    } else if (!listed.contains(*mint)) {
      eprint("-> WAIT (BUY {}: not a runner listed this cycle)\n", *mint);
    } else {
      agent_buy(ctx, run, *mint, note);
    }
  } else if (decision->find("SELL") != std::string_view::npos) {
    const auto mint = decision_mint(*decision);
    if (!mint) {
      // Nothing to sell and nothing to say.
    } else if (!run.bought.contains(*mint)) {
      eprint("-> WAIT (SELL {}: not bought in this run)\n", *mint);
    } else if (run.send) {
      agent_sell(ctx, run, *mint, note);
    } else {
      eprint("[DRY] would SELL {}\n", *mint);
    }
  } else {
    stderr_write("-> WAIT\n");
  }
  ctx.sleep_ms(kAgentCycleMs);
}

}  // namespace

CommandResult pump_agent(const Context& ctx, Args words) {
  auto scanned =
      scan_send_options(words, 0, kAgentOptions, {"vmr pump agent", 1}, PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  AgentRun run;
  run.send = scanned->has("--send");
  run.cycles = scanned->number_or("--cycles", kAgentDefaultCycles);
  run.max_loss = pump_real_option(*scanned, "--max-loss", kAgentDefaultMaxLoss);
  uint64_t budget = kAgentDefaultBudget;
  if (!scanned->positional().empty()) {
    const auto given = parse_decimal_amount(scanned->positional().front(), 9);
    if (!given) {
      stderr_write("invalid budget\n");
      return fail(Error::InvalidArgument);
    }
    budget = *given;
  }
  run.budget = format_decimal_amount_short(budget, 9);
  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());

  eprint("=== pump agent [{}] === INFERENCE-driven, {} cycles, budget {} SOL\n",
         run.send ? "LIVE" : "DRY", run.cycles, run.budget);
  if (auto journal = load_pump_journal(std::string(kPumpJournalFile))) {
    run.journal = std::move(*journal);
    eprint("loaded {} past trades from journal (learning compounds)\n", run.journal.size());
  }
  for (uint64_t c = 0; c < run.cycles; ++c) {
    // What the rides booked, less what the run still risks (positions held, rows that may land).
    if (const auto at_risk = pump_loss_limit(run.counters, run.max_loss)) {
      eprint("!! circuit breaker: {} SOL{} — stopping.\n",
             signed_sol_text(run.counters.cumulative, 4), *at_risk);
      break;
    }
    agent_cycle(ctx, run, c);
  }
  // Every row that may still land is looked at again before the run ends, and booked once known.
  if (run.send) pump_settle_run(ctx.rpc_client(*config), run.counters);
  eprint("\n=== agent done === trades={} cumulative PnL {} SOL\n", run.counters.trades,
         signed_sol_text(run.counters.cumulative, 5));
  return run.counters.ledger.end();
}

}  // namespace vmr
