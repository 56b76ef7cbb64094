// The advisor's rule-based scans over the whole shared state: eight risk rules and six
// opportunity rules, each giving at most one finding; the posting of a scan's findings to the
// findings ring, the chat log, the feeds and the event log; and the planner's insight list.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/accounts/governance_account.hpp"
#include "core/accounts/orderbook_account.hpp"
#include "core/error.hpp"
#include "tui/state/scan_finding.hpp"

namespace vmr::tui {

struct AppState;
struct AdvisorTask;
class StateLock;

// A scan finds at most this many things.
inline constexpr size_t kScanFindingsMax = 8;
using ScanResults = std::span<ScanFinding, kScanFindingsMax>;

// Fills `out` from index 0 with the risk findings (concentration, near-empty pools, ending farms,
// imbalance, price crashes, paused pools with funds, order-book pressure) and returns how many.
// Without a pool list only the wallet rules run.
uint8_t advisor_scan_risks(const StateLock& held, const AppState& state, ScanResults out);

// Fills `out` from index 0 with the opportunity findings (high-APR farms, early virtual pools,
// volume spikes, well-scored farmed pools, open governance votes, tight order books) and returns
// how many. Without a pool list only the farm and virtual-pool rules run.
uint8_t advisor_scan_opportunities(const StateLock& held, const AppState& state, ScanResults out);

// Hands a scan's findings to the user: stores them in the findings ring, posts a summary to the
// social ring and the feed, a chat message when the count differs from `last_count` (which it
// then updates), and logs. The feed copy goes to the relay outbox only when the advisor may post
// on its own (`agent_auto_post`): findings describe the wallet and would be published under the
// user's key. No findings after some: the risk scan says it is clear. Takes the lock itself; the
// caller must not hold it.
void advisor_post_scan_findings(AppState& state, std::span<const ScanFinding> findings,
                                bool is_scout, uint8_t& last_count);

// "HOLD", "INCREASE", "DECREASE", "ENTER", "EXIT", "REBALANCE" from the action's low 3 bits; "?"
// for 6 and 7.
std::string_view action_name(const ScanFinding& finding);

// " " text ";", one finding in a scan's summary; NoSpaceLeft when it does not fit.
Result<std::string_view> format_finding_item(std::span<char> buffer, const ScanFinding& finding);

// Votes cast as a percentage of the quorum base; 0 without a base.
double proposal_quorum_pct(const GovProposal& proposal);

// The amounts of a book's active, unexpired orders, buy side (side 0) and sell side apart, each
// saturating.
struct OrderbookSums {
  uint64_t buy = 0;
  uint64_t sell = 0;
};
OrderbookSums orderbook_live_sums(const OrderbookAccount& book, int64_t now);

// Appends an insight of `kind` (low 2 bits) with the first 128 bytes of `text`; nothing when the
// task already holds 16.
void add_risk_issue(AdvisorTask& task, uint8_t kind, std::string_view text);

}  // namespace vmr::tui
