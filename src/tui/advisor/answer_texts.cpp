/*
 * Turns the shared application state into short texts, each built piece by piece in a caller's
 * 512-byte buffer. The list answers write a heading with the totals, append one item per entry
 * until a length limit or the buffer stops them, and return the length built. A heading can
 * therefore count entries that a cut list does not show. Empty collections get a fixed sentence
 * instead. The functions that take a StateLock use references into the state only while the caller
 * holds it.
 */
#include "tui/advisor/answer_texts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/accounts/orderbook_account.hpp"
#include "core/accounts/vpool_account.hpp"
#include "core/decimal_amount.hpp"
#include "core/fixed_format.hpp"
#include "core/little_endian.hpp"
#include "core/sanitize.hpp"
#include "tui/advisor/scans.hpp"
#include "tui/advisor/text_builder.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

namespace {

// Lists add items while the text is at most this long.
constexpr size_t kListLimit = 431;
// Checked before an item begins: a balance item may start at 479 bytes, with 33 of the 512 left,
// but not at 480.
constexpr size_t kBalanceListLimit = 479;
constexpr size_t kVpoolListLimit = 451;
constexpr size_t kVpoolListed = 8;
constexpr size_t kTopPoolAddressChars = 12;
// "\nAll books empty." is added only below this length.
constexpr size_t kEmptyBooksNoteBefore = 492;

// A token balance's label: its symbol, else "AbCd..yz" from the mint's address.
std::string_view balance_label(const TokenBalance& balance,
                               std::array<char, kSymbolBytes>& scratch) {
  if (balance.symbol_len != 0) return balance.symbol_view();
  // The short form is written to `scratch`, so the caller's array has to live until the label has
  // been formatted.
  return short_mint_text(balance.mint, scratch);
}

// The narrowing loses nothing, as a text is at most the 512 bytes of its AnswerBuffer.
uint16_t built_length(const TextBuilder& text) { return static_cast<uint16_t>(text.size()); }

uint16_t write_plain(AnswerBuffer out, std::string_view text) {
  auto written = format_plain_text(out, text);
  return written ? static_cast<uint16_t>(written->size()) : 0;
}

// Appends one list item unless the text is already past `limit` or the item does not fit;
// false when the list must stop.
template <class... T>
bool append_item(TextBuilder& text, size_t limit, fmt::format_string<T...> format, T&&... args) {
  // The limit is tested on the length before the item, so a list may end beyond it: at 431 bytes
  // one more item is tried, at 432 none.
  if (text.size() > limit) return false;
  return text.append(format, std::forward<T>(args)...);
}

uint16_t describe_findings(AnswerBuffer out, std::span<const ScanFinding> findings,
                           bool with_confidence, std::string_view noun) {
  TextBuilder text(out);
  if (!text.append("{} {}:", findings.size(), noun)) return 0;
  for (const ScanFinding& f : findings) {
    const bool added = with_confidence
                           ? append_item(text, kListLimit, "\n- [{}] {} ({}%)", action_name(f),
                                         f.view(), f.confidence)
                           : append_item(text, kListLimit, "\n- [{}] {}", action_name(f), f.view());
    if (!added) break;
  }
  return built_length(text);
}

// SOL per token at the slot's point of the bonding curve.
double vpool_price(const VpoolSlot& slot) {
  // Worked in doubles, so sold * slope cannot wrap as an integer product could. With base
  // 1,000,000, 2,000 sold and slope 500,000,000 the curve adds 1,000 lamports, and 1,001,000
  // lamports are 0.001001 SOL.
  const double base = static_cast<double>(slot.base_price);
  const double sold = static_cast<double>(slot.tokens_sold);
  const double slope = static_cast<double>(slot.slope);
  return (base + sold * slope / 1e9) / 1e9;
}

}  // namespace

std::pair<std::string_view, std::string_view> pool_symbol_pair(const PoolInfo& pool) {
  if (pool.symbol0_len == 0 || pool.symbol1_len == 0) return {"???", "???"};
  return {pool.symbol0_view(), pool.symbol1_view()};
}

uint16_t describe_balance(const StateLock&, const AppState& state, AnswerBuffer out) {
  TextBuilder text(out);
  if (!text.append("SOL: {:.4f}", static_cast<double>(state.sol_balance) / kLamportsPerSol)) {
    return 0;
  }
  // The stored count is clamped to the array's size, so a larger one cannot lead the loop past its
  // end.
  const uint8_t count = std::min<uint8_t>(state.token_balance_count, kTokenBalances);
  for (uint8_t i = 0; i < count && text.size() <= kBalanceListLimit; ++i) {
    const TokenBalance& b = state.token_balances[i];
    std::array<char, 8> scratch;
    // The item is formatted straight into the free tail of the buffer; take() then adds it to the
    // text, or reports that it did not fit.
    if (!text.take(format_holding_item(text.rest(), balance_label(b, scratch),
                                       human_amount(b.amount, b.decimals)))) {
      break;
    }
  }
  // Zero balances and a wallet that has not been read yet look the same here, so the note names
  // both.
  if (count == 0 && state.sol_balance == 0) {
    text.take(format_plain_text(text.rest(), " (wallet empty or not loaded)"));
  }
  return built_length(text);
}

uint16_t describe_top_pools(const StateLock& held, const AppState& state, uint8_t n,
                            AnswerBuffer out) {
  const PoolsByTvl pools = pools_by_tvl(held, state.pool_map);
  const size_t k = std::min<size_t>(n, pools.size());
  TextBuilder text(out);
  if (!text.append("Top {} of {} pools by TVL:", k, pools.size())) return 0;
  for (const PoolInfo& pool : pools.first(k)) {
    // Skipped within the first k, so no lower pool moves up: the top 4 with one empty pool among
    // them give 3 lines.
    if (pool.pool.balance0 == 0 && pool.pool.balance1 == 0) continue;
    const auto [symbol0, symbol1] = pool_symbol_pair(pool);
    std::array<char, kPubkeyBase58Max> address;
    const std::string_view addr = pubkey_to_base58(pool.address, address);
    if (!append_item(text, kListLimit, "\n {}/{} {} TVL:{} Fee:{}bps addr:{}", symbol0, symbol1,
                     pool.pool.amp >= 2 ? "S" : "V", pool.tvl, pool.pool.fee_bps,
                     addr.substr(0, kTopPoolAddressChars))) {
      break;
    }
  }
  return built_length(text);
}

// Takes no lock of its own: the caller passes a copy, or holds the lock while `pool` lies in the
// shared map.
uint16_t describe_pool(const PoolInfo& pool, AnswerBuffer out) {
  const PoolViewFields& p = pool.pool;
  const auto [symbol0, symbol1] = pool_symbol_pair(pool);
  std::array<char, kPubkeyBase58Max> address;
  const std::string_view addr = pubkey_to_base58(pool.address, address);
  TextBuilder text(out);
  // `fits` chains the pieces: after the first that does not fit nothing more is added, so the text
  // ends at a piece's boundary and has no gap.
  bool fits = text.append("{}/{} | {} | Amp:{} | Fee:{}bps", symbol0, symbol1,
                          p.amp >= 2 ? "Stable" : "Volatile", p.amp, p.fee_bps);
  if (fits && p.paused) fits = text.append(" PAUSED");
  if (fits) {
    fits = text.append("\nBal0:{:.4f} Bal1:{:.4f} | Trades:{}",
                       human_amount(p.balance0, pool.decimals0),
                       human_amount(p.balance1, pool.decimals1), p.trade_count);
  }
  if (fits) text.append("\nLP:{} | TVL:{} | addr:{}", p.lp_supply, pool.tvl, addr);
  return built_length(text);
}

uint16_t describe_risk_issues(const StateLock& held, const AppState& state, AnswerBuffer out) {
  std::array<ScanFinding, kScanFindingsMax> findings;
  const uint8_t n = advisor_scan_risks(held, state, findings);
  if (n == 0) return write_plain(out, "0 risk issues found. Portfolio looks healthy.");
  return describe_findings(out, std::span(findings).first(n), false, "risk issue(s)");
}

uint16_t describe_opportunities(const StateLock& held, const AppState& state, AnswerBuffer out) {
  std::array<ScanFinding, kScanFindingsMax> findings;
  const uint8_t n = advisor_scan_opportunities(held, state, findings);
  if (n == 0) return write_plain(out, "No opportunities found right now.");
  return describe_findings(out, std::span(findings).first(n), true, "opportunity(s)");
}

uint16_t describe_farms(const StateLock&, const AppState& state, AnswerBuffer out) {
  const auto farms = state.farms.used();
  if (farms.empty()) return write_plain(out, "No active farms found.");
  // A clock before 1970 counts as 0. A farm is active only while its end lies after this second;
  // one ending exactly now is ENDED.
  const int64_t now = std::max<int64_t>(state.seams.now_unix_seconds(), 0);
  TextBuilder text(out);
  if (!text.append("{} farm(s):", farms.size())) return 0;
  for (const auto& farm : farms) {
    const FarmAccount& f = farm.account;
    if (!append_item(text, kListLimit, "\n- {} Staked:{:.2f} Rate:{}/s",
                     f.end_time > now ? "ACTIVE" : "ENDED",
                     static_cast<double>(f.total_staked) / kLamportsPerSol, f.reward_rate)) {
      break;
    }
  }
  return built_length(text);
}

uint16_t describe_status(const StateLock&, const AppState& state, AnswerBuffer out) {
  TextBuilder text(out);
  // Written in one piece, so a text that does not fit gives length 0. VPools is the raw slot
  // count, graduated and absent slots included, unlike the count in describe_virtual_pools.
  text.append("WS:{} | RPC:{} | Slot:{} | Pools:{} | Farms:{} | VPools:{}",
              state.ws_live ? "OK" : "DOWN", state.reachable ? "OK" : "DOWN", state.current_slot,
              state.pool_map.entries.size(), state.farms.count, state.vpools.slot_count);
  return built_length(text);
}

uint16_t describe_virtual_pools(const StateLock&, const AppState& state, AnswerBuffer out) {
  // Pointers into the shared state, valid only under the caller's lock; sorting them leaves the
  // slots in place.
  std::array<const VpoolSlot*, kVpoolSlots> selected;
  size_t n = 0;
  for (uint32_t i = 0; i < state.vpools.slot_count && i < kVpoolSlots; ++i) {
    const VpoolSummary& s = state.vpools.slots[i];
    // Absent slots, graduated pools and pool id 0 are left out before sorting, so they take none
    // of the listed places.
    if (!s.present || s.slot.status == static_cast<uint8_t>(VpoolStatus::Graduated) ||
        s.slot.pool_id == 0) {
      continue;
    }
    selected[n++] = &s.slot;
  }
  if (n == 0) return write_plain(out, "No active virtual pools.");
  // Most raised first; for each place the first of the largest rest moves there and the others
  // keep their order, so equal amounts stay in list order.
  for (size_t i = 0; i < n; ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < n; ++j) {
      // Strictly greater, so the first of equal amounts wins.
      if (selected[j]->sol_raised > selected[best]->sol_raised) best = j;
    }
    // Moves `best` to place i and shifts those between back by one. Amounts 10, 50, 30, 50 become
    // 50, 10, 30, 50 and then 50, 50, 10, 30; a swap would have put 10 behind 30.
    std::rotate(selected.begin() + i, selected.begin() + best, selected.begin() + best + 1);
  }
  TextBuilder text(out);
  if (!text.append("{} active memecoin(s):", n)) return 0;
  for (size_t i = 0; i < std::min(n, kVpoolListed); ++i) {
    const VpoolSlot& slot = *selected[i];
    // Symbol and name are free text from the account: once sanitized, a line break in them cannot
    // start a false item.
    if (!append_item(text, kVpoolListLimit, "\n ${} ({}) {:.0f}% | {:.2f} SOL | Price:{:.6f}",
                     sanitize_outside_line(get_vpool_slot_symbol(slot)),
                     sanitize_outside_line(get_vpool_slot_name(slot)),
                     compute_vpool_progress_pct(slot),
                     static_cast<double>(slot.sol_raised) / kLamportsPerSol, vpool_price(slot))) {
      break;
    }
  }
  return built_length(text);
}

uint16_t describe_orderbooks(const StateLock&, const AppState& state, AnswerBuffer out) {
  const auto books = state.orderbooks.used();
  if (books.empty()) return write_plain(out, "No orderbooks found.");
  const int64_t now = state.seams.now_unix_seconds();
  const size_t active = std::count_if(books.begin(), books.end(), [now](const auto& b) {
    return count_orderbook_active_orders(b.account, now) > 0;
  });
  TextBuilder text(out);
  if (!text.append("{} orderbook(s) ({} active):", books.size(), active)) return 0;
  for (const auto& entry : books) {
    const OrderbookAccount& book = entry.account;
    const uint8_t k = count_orderbook_active_orders(book, now);
    if (k == 0) continue;
    const auto bid = find_orderbook_best_bid(book, now);
    const auto ask = find_orderbook_best_ask(book, now);
    const OrderbookSums sums = orderbook_live_sums(book, now);
    bool added;
    // A spread needs both quotes, a bid above 0 and an ask above the bid; the unsigned difference
    // then cannot wrap and the middle is at least 1.
    if (bid && ask && *bid != 0 && *ask > *bid) {
      // Summed in 128 bits, as two 64-bit prices together may exceed 64 bits. Bid 990,000 and ask
      // 1,010,000 have the middle 1,000,000, and their distance of 20,000 is 2.00 % of it.
      const auto mid = static_cast<double>((static_cast<u128>(*ask) + *bid) / 2);
      const double spread = static_cast<double>(*ask - *bid) / mid * 100.0;
      added = append_item(text, kListLimit,
                          "\n {} orders | Bid:{} Ask:{} Spread:{:.2f}% | Buy:{} Sell:{}", k, *bid,
                          *ask, spread, sums.buy, sums.sell);
    } else if (bid && ask) {
      // Crossed or equal quotes, or a bid of 0: both are shown without a spread.
      added = append_item(text, kListLimit, "\n {} orders | Bid:{} Ask:{} | Buy:{} Sell:{}", k,
                          *bid, *ask, sums.buy, sums.sell);
    } else {
      const std::string_view quotes = bid ? "bids only" : ask ? "asks only" : "no quotes";
      added = append_item(text, kListLimit, "\n {} orders ({}) | Buy:{} Sell:{}", k, quotes,
                          sums.buy, sums.sell);
    }
    if (!added) break;
  }
  if (active == 0 && text.size() < kEmptyBooksNoteBefore) text.append("\nAll books empty.");
  return built_length(text);
}

uint16_t describe_proposals(const StateLock&, const AppState& state, AnswerBuffer out) {
  const auto proposals = state.proposals.used();
  if (proposals.empty()) return write_plain(out, "No governance proposals found.");
  size_t voting = 0, passed = 0;
  for (const auto& p : proposals) {
    // An unknown status byte gives an empty optional, which equals neither value; the proposal
    // then counts in the total alone.
    const auto status = proposal_status_of(p.account);
    if (status == ProposalStatus::Voting) ++voting;
    if (status == ProposalStatus::Passed) ++passed;
  }
  TextBuilder text(out);
  if (!text.append("{} proposal(s) ({} voting, {} passed):", proposals.size(), voting, passed)) {
    return 0;
  }
  for (const auto& entry : proposals) {
    const GovProposal& p = entry.account;
    const auto type = proposal_type_of(p);
    const auto status = proposal_status_of(p);
    if (!append_item(text, kListLimit, "\n {} [{}] Val:{} | Vote:{:.1f}% For | Quorum:{:.1f}%",
                     type ? proposal_type_name(*type) : "Unknown",
                     status ? proposal_status_name(*status) : "?", p.value, proposal_vote_pct(p),
                     proposal_quorum_pct(p))) {
      break;
    }
  }
  return built_length(text);
}

std::optional<ProposalType> proposal_type_of(const GovProposal& proposal) {
  // Checked before the cast, since the enum would accept any byte. Types begin at 1, so 0 is
  // unknown too.
  if (proposal.proposal_type < 1 || proposal.proposal_type > 5) return std::nullopt;
  return static_cast<ProposalType>(proposal.proposal_type);
}

std::optional<ProposalStatus> proposal_status_of(const GovProposal& proposal) {
  if (proposal.status > 4) return std::nullopt;
  return static_cast<ProposalStatus>(proposal.status);
}

std::string_view proposal_type_name(ProposalType type) {
  return gov_proposal_type_name(static_cast<uint8_t>(type));
}

std::string_view proposal_status_name(ProposalStatus status) {
  return gov_proposal_status_name(static_cast<uint8_t>(status));
}

double proposal_vote_pct(const GovProposal& proposal) {
  return gov_proposal_share_for_pct(proposal);
}

Result<std::string_view> format_plain_text(std::span<char> buffer, std::string_view text) {
  // `text` goes in as an argument, so braces in it are printed and not read as a format.
  return format_fixed(buffer, "{}", text);
}

Result<std::string_view> format_spaced_text(std::span<char> buffer, std::string_view text) {
  return format_fixed(buffer, " {}", text);
}

Result<std::string_view> format_holding_item(std::span<char> buffer, std::string_view label,
                                             double amount) {
  return format_fixed(buffer, " | {}: {:.4f}", label, amount);
}

}  // namespace vmr::tui
