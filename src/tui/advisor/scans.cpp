/*
 * Turns the shared app state into short findings, either risks or opportunities, and publishes
 * them. A scan runs its rules in a fixed order, and each rule condenses its hits into at most one
 * finding in a FindingList over the caller's output span. Rule order is therefore priority order:
 * once the span is full, later findings are dropped. The scans expect the caller to hold the state
 * lock, while advisor_post_scan_findings takes it itself to store findings and write the chat,
 * social and feed posts. Its caller keeps last_count between runs, which stops an unchanged count
 * from repeating the chat message.
 */
#include "tui/advisor/scans.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/decimal_amount.hpp"
#include "core/fixed_format.hpp"
#include "core/little_endian.hpp"
#include "core/saturating.hpp"
#include "core/strings.hpp"
#include "protocol/farm/apr.hpp"
#include "tui/advisor/advisor_task.hpp"
#include "tui/advisor/chat_roles.hpp"
#include "tui/advisor/scoring.hpp"
#include "tui/advisor/text_builder.hpp"
#include "tui/feed/feed_state.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

namespace {

constexpr int64_t kSecondsPerDay = 86'400;
// A scan's summary post, and the length after which it lists no further finding.
constexpr size_t kScanSummaryText = 256;
// Checked before an item is added, so the last one begins with at least 41 of the 256 bytes left.
constexpr size_t kScanSummaryItemsUntil = 215;

// The findings of one scan, filled from index 0.
class FindingList {
 public:
  FindingList(ScanResults out, uint8_t kind) : out_(out), kind_(kind) {}

  // Appends a finding; its text is left empty when it does not fit.
  template <class... T>
  void add(ScanAction action, uint8_t confidence, fmt::format_string<T...> format, T&&... args) {
    // A full list drops the finding silently, so rules can call this without checking for room.
    if (count_ >= out_.size()) return;
    ScanFinding& f = out_[count_++];
    // The caller's span may hold an earlier scan's results, so the slot is reset before its fields
    // are set.
    f = ScanFinding{};
    f.kind = kind_;
    f.action = static_cast<uint8_t>(action);
    f.confidence = confidence;
    auto text = format_fixed(f.text, format, std::forward<T>(args)...);
    if (text) {
      f.text_len = static_cast<uint8_t>(text->size());
    } else {
      // A failed format may have written part of the text, so the bytes are wiped to match the
      // empty length.
      f.text.fill('\0');
    }
  }
  uint8_t count() const { return count_; }
  bool full() const { return count_ >= out_.size(); }

 private:
  ScanResults out_;
  uint8_t kind_;
  uint8_t count_ = 0;
};

// Larger over smaller balance, integer; 0 when either side is empty.
uint64_t balance_ratio(const PoolViewFields& p) {
  // Guards the division below. The 0 also keeps a one-sided pool out of the imbalance count, which
  // starts at 10.
  if (p.balance0 == 0 || p.balance1 == 0) return 0;
  // The division truncates: 99 against 10 gives 9 and stays under the limit of 10, while 100
  // against 10 gives 10 and counts.
  return std::max(p.balance0, p.balance1) / std::min(p.balance0, p.balance1);
}

// The two rules need different token counts, 0 and 1, so one scan adds at most one of these
// findings.
void scan_wallet_risks(const AppState& state, FindingList& found) {
  if (state.sol_balance > 100'000'000 && state.token_balance_count == 0) {
    found.add(ScanAction::Decrease, 75,
              "Only SOL in wallet. Consider diversifying into stables or LP.");
  }
  if (state.token_balance_count == 1) {
    const std::string_view symbol = state.token_balances[0].symbol_view();
    // A token without a symbol gets wording that does not name it, as the other text would end in
    // a bare "SOL +".
    if (symbol.empty()) {
      found.add(ScanAction::Rebalance, 60,
                "Low diversification: only 2 assets. Consider more assets.");
    } else {
      found.add(ScanAction::Rebalance, 60,
                "Low diversification: only SOL + {}. Consider more assets.", symbol);
    }
  }
}

// What the pool rules count, in one pass over the list.
struct PoolRiskCounts {
  uint32_t near_empty = 0;
  uint32_t imbalanced = 0;
  uint64_t worst_ratio = 0;
  uint32_t crashed = 0;
  uint32_t paused_with_funds = 0;
};

// One pool can raise several counters. Balances of 500 and 20 make it both near empty and
// imbalanced at 25:1, and it is then reported under both rules.
PoolRiskCounts count_pool_risks(const PoolsByTvl& pools) {
  PoolRiskCounts c;
  for (const PoolInfo& info : pools) {
    const PoolViewFields& p = info.pool;
    // The lower bound on balance0 leaves out pools that hold none of it, so an unfunded pool is
    // not reported as nearly drained. balance1 may be 0 here.
    if (p.balance0 >= 1 && p.balance0 <= 999'999 && p.balance1 < 1'000'000) ++c.near_empty;
    if (const uint64_t ratio = balance_ratio(p); ratio >= 10) {
      ++c.imbalanced;
      c.worst_ratio = std::max(c.worst_ratio, ratio);
    }
    // Only a trend score of exactly 0 counts as a crash, so this rule depends on how
    // price_trend_points grades the hourly candles. Pools with no balance0 are left out.
    if (p.balance0 != 0 && price_trend_points(p.hourly_candles, p.hourly_index) == 0) ++c.crashed;
    if (p.paused && (p.balance0 != 0 || p.balance1 != 0)) ++c.paused_with_funds;
  }
  return c;
}

uint32_t count_farms_ending_soon(const AppState& state, int64_t now) {
  uint32_t n = 0;
  for (const auto& farm : state.farms.used()) {
    const int64_t end = farm.account.end_time;
    // An end time of 0 or less and a farm that has already ended are both left out. With 86,399
    // seconds to go a farm counts, with 86,400 it does not.
    if (end > 0 && now < end && end - now < kSecondsPerDay) ++n;
  }
  return n;
}

// The last book in list order whose live orders lean hard to one side.
void scan_orderbook_pressure(const AppState& state, FindingList& found) {
  std::string_view side;
  uint64_t ratio = 0;
  const int64_t now = state.seams.now_unix_seconds();
  for (const auto& book : state.orderbooks.used()) {
    const OrderbookSums sums = orderbook_live_sums(book.account, now);
    // Widened to 128 bits so that five times a sum near the 64-bit limit cannot wrap and reverse
    // the comparison.
    const u128 buy = sums.buy, sell = sums.sell;
    if (sums.buy != 0 && sums.sell != 0) {
      // The test is strict: 50 against 10 is not heavy, 60 against 10 is and is shown as 6x. Each
      // match overwrites the previous one, which is why the last such book is reported.
      if (sell > 5 * buy) {
        side = "sell";
        ratio = sums.sell / sums.buy;
      } else if (buy > 5 * sell) {
        side = "buy";
        ratio = sums.buy / sums.sell;
      }
    } else if (sums.sell != 0) {
      side = "sell-only";
      // With no buy amount there is nothing to divide by, so a fixed figure is shown.
      ratio = 99;
    }
  }
  // side doubles as the match flag: it stays empty until a book qualifies.
  if (side.empty()) return;
  found.add(ScanAction::Hold, 65,
            "Orderbook pressure: heavy {} side ({}x imbalance). Watch for price move.", side,
            ratio);
}

// A farm that pays and has stake: rule 1's and rule 4's candidates.
bool farm_earns(const FarmAccount& farm) { return farm.reward_rate != 0 && farm.total_staked != 0; }

void scan_farm_yields(const AppState& state, FindingList& found) {
  uint32_t n = 0;
  double best = 0.0;
  for (const auto& farm : state.farms.used()) {
    if (!farm_earns(farm.account)) continue;
    // An APR that cannot be computed becomes 0 and falls under the 50% limit below, so the farm is
    // skipped.
    const double apr =
        farm_apr_percent(farm.account.reward_rate, farm.account.total_staked).value_or(0.0);
    if (apr <= 50.0) continue;
    ++n;
    best = std::max(best, apr);
  }
  if (n == 0) return;
  constexpr double kAprCap = 99999.0;
  const double shown = std::min(best, kAprCap);
  const std::string_view plus = best > kAprCap ? "+" : "";
  // Confidence is a third of the APR, up to 90: 120% gives 40, and 270% or more gives 90. Capping
  // before the cast keeps the value within a byte.
  const auto confidence = static_cast<uint8_t>(std::min(shown / 3.0, 90.0));
  if (n == 1) {
    found.add(ScanAction::Enter, confidence, "High APR farm ~{:.0f}%{}. Consider LP+stake.", shown,
              plus);
  } else {
    found.add(ScanAction::Enter, confidence,
              "{} high-APR farms (best ~{:.0f}%{}). Consider LP+stake.", n, shown, plus);
  }
}

void scan_early_vpools(const AppState& state, FindingList& found) {
  uint32_t n = 0;
  const VpoolSlot* least = nullptr;
  // Bounded by the array size as well as by slot_count, so a count larger than the array cannot
  // read past its end.
  for (uint32_t i = 0; i < state.vpools.slot_count && i < kVpoolSlots; ++i) {
    const VpoolSummary& s = state.vpools.slots[i];
    if (!s.present || s.slot.pool_id == 0 || s.slot.sol_raised >= 10 * kLamportsPerSol) continue;
    ++n;
    // Points into the state's own slots, so it is valid only while the state is left unchanged. On
    // a tie the earlier slot stays.
    if (least == nullptr || s.slot.sol_raised < least->sol_raised) least = &s.slot;
  }
  if (n == 0) return;
  // least is set whenever n is above 0, so the return above also protects this dereference.
  const uint8_t confidence = least->sol_raised < 2 * kLamportsPerSol ? 80 : 60;
  const double raised = lamports_in_sol(least->sol_raised);
  if (n == 1) {
    found.add(ScanAction::Enter, confidence,
              "Early VP #{} only {:.2f} SOL raised. Bonding curve entry.", least->pool_id, raised);
  } else {
    found.add(ScanAction::Enter, confidence,
              "{} early VPs (lowest #{} at {:.2f} SOL). Bonding entry.", n, least->pool_id, raised);
  }
}

void scan_volume_spikes(const PoolsByTvl& pools, FindingList& found) {
  if (pools.empty()) return;
  // Summed in 128 bits so that many large trade counts cannot wrap and lower the average.
  u128 sum = 0;
  for (const PoolInfo& info : pools) sum += info.pool.trade_count;
  const auto avg = static_cast<uint64_t>(sum / pools.size());
  // A quiet market is skipped, since with a tiny average a handful of trades would look like a
  // spike. This also ensures avg is at least 11 below.
  if (avg <= 10) return;
  uint32_t n = 0;
  uint64_t top = 0;
  for (const PoolInfo& info : pools) {
    const PoolViewFields& p = info.pool;
    // A pool's own trades are part of the average. Counts of 10, 10, 10 and 170 average 50, so the
    // limit is 150 and only the last pool qualifies, provided it holds some balance0.
    if (static_cast<u128>(p.trade_count) <= 3 * static_cast<u128>(avg) || p.balance0 == 0) {
      continue;
    }
    ++n;
    top = std::max(top, p.trade_count);
  }
  if (n == 0) return;
  if (n == 1) {
    found.add(ScanAction::Enter, 55, "Volume spike: {} trades (avg {}). High activity pool.", top,
              avg);
  } else {
    found.add(ScanAction::Enter, 55, "{} pools with volume spikes (top {} trades, avg {}).", n, top,
              avg);
  }
}

void scan_farmed_pools(const AppState& state, const PoolsByTvl& pools, FindingList& found) {
  uint32_t n = 0;
  uint8_t best = 0;
  for (const PoolInfo& info : pools) {
    if (info.pool.balance0 == 0 && info.pool.balance1 == 0) continue;
    const auto& farms = state.farms.used();
    // Takes the first earning farm in list order for this pool; further farms on the same pool do
    // not affect its score.
    const auto farm = std::find_if(farms.begin(), farms.end(), [&](const auto& f) {
      return f.account.pool == info.address && farm_earns(f.account);
    });
    if (farm == farms.end()) continue;
    // Unlike in scan_farm_yields, an APR that cannot be computed does not rule the pool out: it is
    // scored with 0 and may still reach 60.
    const double apr =
        farm_apr_percent(farm->account.reward_rate, farm->account.total_staked).value_or(0.0);
    const PoolScore score = advisor_score_pool(info, true, apr);
    if (score.total < 60) continue;
    ++n;
    best = std::max(best, score.total);
  }
  if (n == 0) return;
  // Seven tenths of the best score, in integer arithmetic: 60 gives 42 and 85 gives 59.
  const auto confidence = static_cast<uint8_t>(std::min(best * 7 / 10, 85));
  found.add(ScanAction::Enter, confidence,
            "{} well-scored pool(s) with farming (best score {}/100). Stable returns.", n, best);
}

void scan_governance(const AppState& state, FindingList& found) {
  uint32_t voting = 0, under_quorum = 0;
  for (const auto& p : state.proposals.used()) {
    // Only proposals with status 0 are counted as open for voting.
    if (p.account.status != 0) continue;
    ++voting;
    // Turnout below 10% counts as under quorum, and one such proposal is enough to raise the
    // confidence from 50 to 75.
    if (proposal_quorum_pct(p.account) < 10.0) ++under_quorum;
  }
  if (voting == 0) return;
  if (under_quorum > 0) {
    found.add(ScanAction::Enter, 75,
              "{} active governance proposal(s), {} under quorum. Your vote has outsized impact.",
              voting, under_quorum);
  } else {
    found.add(ScanAction::Enter, 50,
              "{} active governance proposal(s). Consider voting with LP tokens.", voting);
  }
}

void scan_tight_books(const AppState& state, FindingList& found) {
  uint32_t n = 0;
  const int64_t now = state.seams.now_unix_seconds();
  for (const auto& entry : state.orderbooks.used()) {
    const OrderbookAccount& book = entry.account;
    if (count_orderbook_active_orders(book, now) < 4) continue;
    const auto bid = find_orderbook_best_bid(book, now);
    const auto ask = find_orderbook_best_ask(book, now);
    // An empty side, a zero bid or a crossed or touching book has no usable spread. Requiring ask
    // above bid also keeps the unsigned subtraction below from wrapping and mid above zero.
    if (!bid || !ask || *bid == 0 || *ask <= *bid) continue;
    const u128 mid = (static_cast<u128>(*ask) + *bid) / 2;
    // Integer division makes "at most 1" mean under 2%. Bid 1000 and ask 1019 give 1900 / 1009 =
    // 1, a match; ask 1021 gives 2100 / 1010 = 2, no match.
    if (static_cast<u128>(*ask - *bid) * 100 / mid <= 1) ++n;
  }
  if (n == 0) return;
  found.add(ScanAction::Enter, 55,
            "{} orderbook(s) with tight spreads (<2%). Active market, good for trading.", n);
}

// A scan's summary, "Risk: 3 finding(s) - a; b; c;", with the findings that fit while the text
// is at most 215 bytes.
std::string_view scan_summary(std::span<char, kScanSummaryText> buffer, std::string_view label,
                              std::span<const ScanFinding> findings) {
  // The returned view points into the caller's buffer, so it lasts only as long as that buffer and
  // until it is next written.
  TextBuilder text(buffer);
  if (!text.append("{}: {} finding(s) -", label, findings.size())) return {};
  for (const ScanFinding& f : findings) {
    if (text.size() > kScanSummaryItemsUntil) break;
    // The item is formatted straight into the free tail of the buffer. One that does not fit ends
    // the list, though the header still gives the full number of findings.
    if (!text.take(format_finding_item(text.rest(), f))) break;
  }
  return text.view();
}

// A post of the risk or the scout agent saying `text`.
FeedItem scan_post(bool is_scout, std::string_view text) {
  FeedItem item;
  item.role = kRoleAgent;
  item.source = is_scout ? kSourceScout : kSourceRisk;
  item.set_text(text);
  return item;
}

}  // namespace

void advisor_post_scan_findings(AppState& state, std::span<const ScanFinding> findings,
                                bool is_scout, uint8_t& last_count) {
  const auto count = static_cast<uint8_t>(std::min<size_t>(findings.size(), 255));
  const std::string_view label = is_scout ? "Scout" : "Risk";
  const auto tag = static_cast<uint8_t>(is_scout ? ChatTag::ScoutScan : ChatTag::RiskScan);
  const auto assistant = static_cast<uint8_t>(ChatRole::Assistant);
  if (count == 0) {
    // The all-clear is sent only when the previous risk scan had findings, so repeated clear scans
    // stay silent. A scout scan that finds nothing just resets the count.
    if (last_count != 0 && !is_scout) {
      StateLock held(state);
      tui_push_chat_message(
          held, state,
          tui_make_chat_message(assistant, "Risk scan clear. No issues detected.", tag));
    }
    last_count = 0;
    return;
  }

  std::array<char, kScanSummaryText> summary;
  {
    StateLock held(state);
    const int64_t now = state.seams.now_unix_seconds();
    for (const ScanFinding& f : findings) {
      ScanFinding& slot = state.feed.findings.claim();
      slot = f;
      // A finding that already carries a time keeps it; the others get the time of posting.
      if (slot.time == 0) slot.time = now;
    }
    std::array<char, 64> headline;
    const auto head = format_fixed(headline, "{} scan: {} finding(s)", label, count);
    tui_social_push(held, state.feed, scan_post(is_scout, head ? *head : "Scan complete"));
    // The chat hears of a scan only when the number of findings differs from last time. The stored
    // findings, the social post and the feed post below are written on every non-empty scan.
    if (count != last_count) {
      tui_push_chat_message(
          held, state,
          tui_make_chat_message(assistant, scan_summary(summary, label, findings), tag));
      last_count = count;
    }
  }

  const int64_t now = state.seams.now_unix_seconds();
  {
    StateLock held(state);
    // The summary is built again because the chat branch above may not have run.
    FeedItem post = scan_post(is_scout, scan_summary(summary, label, findings));
    // Risk findings go to the start image's second board, scout findings to its first.
    post.board = is_scout ? 0 : 1;
    post.thread = 0;
    post.time = now;
    tui_feed_push(held, state.feed, post);
    // The relay outbox receives the same post, with board and time already filled in, and only
    // when automatic posting is on.
    if (state.feed.agent_auto_post) tui_relay_outbox_push(held, state.feed, post);
  }
  tui_log(state, kLogInfo,
          is_scout ? "AI Scout: new proposals generated" : "AI Risk: new proposals generated");
}

OrderbookSums orderbook_live_sums(const OrderbookAccount& book, int64_t now) {
  OrderbookSums sums;
  // order_count comes from account data, so it is capped at the array size before it is used as a
  // loop bound.
  const size_t used = std::min<size_t>(book.order_count, kOrderbookSlots);
  for (size_t i = 0; i < used; ++i) {
    const Order& order = book.orders[i];
    if (!order.active || is_order_expired(order, now)) continue;
    uint64_t& side = order.side == 0 ? sums.buy : sums.sell;
    // Saturates at the 64-bit maximum instead of wrapping, so a huge side cannot turn into a small
    // sum and hide an imbalance.
    side = saturating_add(side, order.amount);
  }
  return sums;
}

uint8_t advisor_scan_risks(const StateLock& held, const AppState& state, ScanResults out) {
  FindingList found(out, kFindingRisk);
  scan_wallet_risks(state, found);
  // The pools are counted once here, and the four pool rules below read their results from these
  // counters.
  const PoolRiskCounts c = count_pool_risks(pools_by_tvl(held, state.pool_map));
  if (c.near_empty == 1) {
    found.add(ScanAction::Exit, 85, "1 pool has near-zero TVL. Consider exiting LP.");
  } else if (c.near_empty > 1) {
    found.add(ScanAction::Exit, 85, "{} pools with near-zero TVL. Review LP positions.",
              c.near_empty);
  }
  const uint32_t ending = count_farms_ending_soon(state, state.seams.now_unix_seconds());
  if (ending == 1) {
    found.add(ScanAction::Exit, 70, "1 farm ending within 24h. Consider unstaking LP.");
  } else if (ending > 1) {
    found.add(ScanAction::Exit, 70, "{} farms ending within 24h. Consider unstaking LP.", ending);
  }
  if (c.imbalanced > 0) {
    found.add(ScanAction::Decrease, 80,
              "{} pool(s) with >10:1 balance ratio (worst {}:1). High IL risk.", c.imbalanced,
              c.worst_ratio);
  }
  if (c.crashed > 0) {
    found.add(ScanAction::Exit, 90,
              "{} pool(s) with >10% price crash in recent hours. Review positions.", c.crashed);
  }
  if (c.paused_with_funds > 0) {
    found.add(ScanAction::Hold, 95, "{} pool(s) PAUSED with funds locked. Monitor for unpausing.",
              c.paused_with_funds);
  }
  scan_orderbook_pressure(state, found);
  return found.count();
}

uint8_t advisor_scan_opportunities(const StateLock& held, const AppState& state, ScanResults out) {
  FindingList found(out, kFindingOpportunity);
  scan_farm_yields(state, found);
  scan_early_vpools(state, found);
  const PoolsByTvl pools = pools_by_tvl(held, state.pool_map);
  scan_volume_spikes(pools, found);
  scan_farmed_pools(state, pools, found);
  // add would drop the finding anyway, so these two checks merely save the work of scanning
  // proposals and books for a full list.
  if (!found.full()) scan_governance(state, found);
  if (!found.full()) scan_tight_books(state, found);
  return found.count();
}

std::string_view action_name(const ScanFinding& finding) {
  // Indexed by the numeric value of ScanAction, so the names must stay in the enum's order.
  static constexpr std::string_view kNames[] = {"HOLD",  "INCREASE", "DECREASE",
                                                "ENTER", "EXIT",     "REBALANCE"};
  // Keeps the low three bits, which leaves 0 to 7. The table ends at 5, so 6 and 7 yield "?".
  const uint8_t action = finding.action & 7;
  return action < std::size(kNames) ? kNames[action] : "?";
}

Result<std::string_view> format_finding_item(std::span<char> buffer, const ScanFinding& finding) {
  return format_fixed(buffer, " {};", finding.view());
}

double proposal_quorum_pct(const GovProposal& proposal) {
  return gov_proposal_turnout_pct(proposal);
}

void add_risk_issue(AdvisorTask& task, uint8_t kind, std::string_view text) {
  // Once the task holds kTaskInsights entries, further ones are dropped without notice, so the
  // important issues should be added first.
  if (task.insight_count >= kTaskInsights) return;
  TaskInsight& insight = task.insights[task.insight_count++];
  insight = TaskInsight{};
  insight.kind = kind & 3;
  // Cut to the field's capacity by a UTF-8 aware helper before copying, so the copy stays within
  // insight.text and does not end in half a character.
  text = utf8_prefix(text, kInsightText);
  insight.length = static_cast<uint8_t>(text.size());
  std::copy_n(text.data(), insight.length, insight.text.data());
}

}  // namespace vmr::tui
