// The advisor's answers from the data the application already holds: balances, the biggest
// pools, one pool, the scans' findings, farms, connection status, virtual pools, order books and
// governance proposals, each one short text in a caller's 512-byte buffer. The same texts serve
// as slash-command answers, tool results and planner outputs. Also the governance-proposal
// readers and three bounded text formatters.
//
// Every describe_ function but describe_pool reads the shared state and runs under its lock. A
// list stops before the first item that does not fit; the result is the length written, 0 when
// not even the first piece fitted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/accounts/governance_account.hpp"
#include "core/error.hpp"
#include "tui/state/pool_map.hpp"

namespace vmr::tui {

struct AppState;
class StateLock;

// symbol0 and symbol1 of the pool, or "???" for both when either is unknown.
std::pair<std::string_view, std::string_view> pool_symbol_pair(const PoolInfo& pool);

inline constexpr size_t kAnswerText = 512;
using AnswerBuffer = std::span<char, kAnswerText>;

// "SOL: 1.5000", then " | label: amount" per token balance.
uint16_t describe_balance(const StateLock& held, const AppState& state, AnswerBuffer out);
// "Top k of total pools by TVL:" and a line per pool among the first k = min(n, total); pools
// without balances keep their place but get no line.
uint16_t describe_top_pools(const StateLock& held, const AppState& state, uint8_t n,
                            AnswerBuffer out);
// Pair, kind, amplification, fee, balances, trades, LP supply, TVL and address of one pool.
uint16_t describe_pool(const PoolInfo& pool, AnswerBuffer out);
// The risk scan's findings, one "- [ACTION] text" line each.
uint16_t describe_risk_issues(const StateLock& held, const AppState& state, AnswerBuffer out);
// The opportunity scan's findings with their confidence.
uint16_t describe_opportunities(const StateLock& held, const AppState& state, AnswerBuffer out);
// Every farm: active or ended, stake and reward rate.
uint16_t describe_farms(const StateLock& held, const AppState& state, AnswerBuffer out);
// "WS:OK | RPC:OK | Slot:.. | Pools:.. | Farms:.. | VPools:..".
uint16_t describe_status(const StateLock& held, const AppState& state, AnswerBuffer out);
// The virtual pools still on their bonding curve, most SOL raised first, at most 8 listed.
uint16_t describe_virtual_pools(const StateLock& held, const AppState& state, AnswerBuffer out);
// A line per order book with live orders: quotes, spread and the amounts on each side.
uint16_t describe_orderbooks(const StateLock& held, const AppState& state, AnswerBuffer out);
// A line per governance proposal: type, status, value, vote share and quorum.
uint16_t describe_proposals(const StateLock& held, const AppState& state, AnswerBuffer out);

enum class ProposalType : uint8_t {
  FeeChange = 1,
  AmpChange = 2,
  AdminFee = 3,
  PauseUnpause = 4,
  AuthorityTransfer = 5,
};
enum class ProposalStatus : uint8_t {
  Voting = 0,
  Passed = 1,
  Rejected = 2,
  Executed = 3,
  Cancelled = 4,
};

// The proposal's type or status; none for a byte outside the known values.
std::optional<ProposalType> proposal_type_of(const GovProposal& proposal);
std::optional<ProposalStatus> proposal_status_of(const GovProposal& proposal);
// "Fee Change" .. "Authority Transfer"; "Voting" .. "Cancelled".
std::string_view proposal_type_name(ProposalType type);
std::string_view proposal_status_name(ProposalStatus status);
// Votes for as a percentage of the votes cast; 0 when none were cast.
double proposal_vote_pct(const GovProposal& proposal);

// Bounded formatters; each gives the written text or NoSpaceLeft.
// `text` itself.
Result<std::string_view> format_plain_text(std::span<char> buffer, std::string_view text);
// " " then `text`.
Result<std::string_view> format_spaced_text(std::span<char> buffer, std::string_view text);
// " | label: amount" with four decimals.
Result<std::string_view> format_holding_item(std::span<char> buffer, std::string_view label,
                                             double amount);

}  // namespace vmr::tui
