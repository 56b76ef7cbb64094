/*
 * Records the buys and sells of a run with the positions they belong to, and derives refusals,
 * risk, booking and the closing report from those records. A position is opened first, then rows
 * are added with the outcome their send reported. look_again settles rows that were still unknown
 * and moves the position's state along with them. Once a position is sold and its rows are
 * settled, it can be booked. Position ids and row numbers are indexes into two vectors that only
 * grow, so they stay valid for the ledger's life, but they are not range checked.
 */
#include "trading/pump/ledger.hpp"

#include <algorithm>

#include "core/decimal_amount.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/sanitize.hpp"
#include "core/send_engine.hpp"
#include "trading/pump/accounts.hpp"

namespace vmr {
namespace {

constexpr int kSolReadTries = 3;
constexpr uint64_t kSolReadWaitMs = 1000;

// "<n> <word>" or "<n> <word>s".
std::string counted(size_t n, std::string_view word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

// "a, b, c" of `items` as `shown` writes each.
template <typename T, typename Shown>
std::string listed(const std::vector<T>& items, Shown shown) {
  std::string text;
  for (const T& item : items) {
    if (!text.empty()) text += ", ";
    text += shown(item);
  }
  return text;
}

std::string signatures_text(const std::vector<Signature>& signatures) {
  return listed(signatures, [](const Signature& s) { return to_base58(s); });
}

// "its buy <signature>" / "its sells <signature>, <signature>"; empty for none.
std::string its(std::string_view word, const std::vector<Signature>& signatures) {
  if (signatures.empty()) return {};
  return fmt::format("its {}{} {}", word, signatures.size() == 1 ? "" : "s",
                     signatures_text(signatures));
}

}  // namespace

// The position starts as Buying, the default state, and has no rows until add_buy or add_sell
// names its id.
PumpPositionId PumpLedger::open(std::string_view mint, const Pubkey& user,
                                std::optional<Pubkey> token_account, uint64_t held_before) {
  positions_.push_back({.mint = std::string(mint),
                        .user = user,
                        .token_account = token_account,
                        .held_before = held_before});
  return positions_.size() - 1;
}

size_t PumpLedger::add_row(Row row) {
  rows_.push_back(std::move(row));
  return rows_.size() - 1;
}

size_t PumpLedger::add_buy(PumpPositionId position, const PumpSent& sent, uint64_t lamports,
                           uint64_t tokens_before) {
  // The transaction is kept only while the outcome is Unknown, since a settled row has nothing
  // left to follow. An Unknown row without one stays Unknown, because look_again returns early for
  // it.
  return add_row({.position = position,
                  .buy = true,
                  .signature = sent.signature,
                  .outcome = sent.outcome,
                  .sent = sent.outcome == PumpOutcome::Unknown ? sent.open : std::nullopt,
                  .amount = lamports,
                  .tokens_before = tokens_before});
}

size_t PumpLedger::add_sell(PumpPositionId position, const PumpSent& sent, uint64_t tokens,
                            uint64_t tokens_before, bool exit) {
  return add_row({.position = position,
                  .buy = false,
                  .exit = exit,
                  .signature = sent.signature,
                  .outcome = sent.outcome,
                  .sent = sent.outcome == PumpOutcome::Unknown ? sent.open : std::nullopt,
                  .amount = tokens,
                  .tokens_before = tokens_before});
}

// look_again changes the state directly instead of calling this, so a buy that lands late becomes
// Held with exit_failed still false. at_risk_text and end rely on that to tell the two kinds of
// Held apart.
void PumpLedger::set_state(PumpPositionId position, PumpPositionState state) {
  Position& p = positions_[position];
  p.state = state;
  // Held is set by an exit that did not sell; a buy found landed late holds it otherwise.
  p.exit_failed = state == PumpPositionState::Held;
}

std::vector<Signature> PumpLedger::unknown_rows(std::string_view mint, bool buy) const {
  std::vector<Signature> out;
  for (const Row& row : rows_) {
    if (row.outcome != PumpOutcome::Unknown || row.buy != buy) continue;
    if (!mint.empty() && positions_[row.position].mint != mint) continue;
    out.push_back(row.signature);
  }
  return out;
}

bool PumpLedger::has_unknown(PumpPositionId position) const {
  return std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) {
    return row.position == position && row.outcome == PumpOutcome::Unknown;
  });
}

std::string PumpLedger::unsettled(std::string_view mint) const {
  const std::string buys = its("buy", unknown_rows(mint, true));
  const std::string sells = its("sell", unknown_rows(mint, false));
  if (buys.empty() && sells.empty()) return {};
  // With one open buy A and open sells B and C the result reads "its buy A and its sells B, C may
  // still land".
  const std::string both = buys.empty() ? sells : sells.empty() ? buys : buys + " and " + sells;
  return both + " may still land";
}

// An open transaction is reported ahead of a holding. Sold and Empty positions do not block, so a
// mint can be bought again once its rows are settled.
std::string PumpLedger::refuses_buy(std::string_view mint) const {
  if (std::string open = unsettled(mint); !open.empty()) return open;
  const bool held = std::any_of(positions_.begin(), positions_.end(), [&](const Position& p) {
    return p.mint == mint &&
           (p.state == PumpPositionState::Riding || p.state == PumpPositionState::Held);
  });
  return held ? "it is still held" : "";
}

// The check goes by mint, so an open row of another position on the same mint stops this one too.
// Riding or holding the mint does not.
std::string PumpLedger::refuses_tranche(PumpPositionId position) const {
  return unsettled(positions_[position].mint);
}

// Balances can prove that a transaction landed but not that it failed, so the answer is Landed or
// Unknown. An unknown token account or a failed read also gives Unknown.
PumpOutcome PumpLedger::told_by_tokens(const RpcClient& client, const Row& row) const {
  const Position& p = positions_[row.position];
  if (!p.token_account) return PumpOutcome::Unknown;
  const auto account = rpc_get_account_info(client, *p.token_account, kPumpCommitment);
  if (!account) return PumpOutcome::Unknown;
  // An account that the read reports as absent counts as 0 tokens, so a sell that emptied and
  // closed it can still be recognised.
  const uint64_t now = *account ? pump_token_amount_of((*account)->data) : 0;
  if (row.buy) return now > row.tokens_before ? PumpOutcome::Landed : PumpOutcome::Unknown;
  // With 1000 tokens before and a sell of 400, a balance of 600 or less means Landed and 700 stays
  // Unknown. The first comparison keeps the unsigned subtraction from wrapping when the balance
  // has grown.
  return now <= row.tokens_before && row.tokens_before - now >= row.amount ? PumpOutcome::Landed
                                                                           : PumpOutcome::Unknown;
}

// A settled outcome is final: later calls return it without asking the node. The token account is
// consulted only when the followed transaction gives no answer.
PumpOutcome PumpLedger::look_again(const RpcClient& client, size_t index, bool riding) {
  Row& row = rows_[index];
  if (row.outcome != PumpOutcome::Unknown || !row.sent) return row.outcome;
  PumpOutcome now = PumpOutcome::Unknown;
  switch (follow_sent_transaction(client, *row.sent)) {
    case SentOutcome::Landed:
      now = PumpOutcome::Landed;
      break;
    case SentOutcome::FailedOnChain:
    case SentOutcome::Expired:
      // An expired transaction can no longer land, so it settles as Failed just like one that
      // failed on chain.
      now = PumpOutcome::Failed;
      break;
    case SentOutcome::Unknown:
      now = told_by_tokens(client, row);
      break;
  }
  if (now == PumpOutcome::Unknown) return now;
  row.outcome = now;
  row.sent.reset();
  Position& p = positions_[row.position];
  // Only a position still Buying follows its buy. A further buy that fails must not turn a
  // position already Riding into Empty.
  if (row.buy && p.state == PumpPositionState::Buying) {
    if (now == PumpOutcome::Landed) {
      p.state = riding ? PumpPositionState::Riding : PumpPositionState::Held;
    } else {
      p.state = PumpPositionState::Empty;
    }
  } else if (row.exit && now == PumpOutcome::Landed) {
    // This applies from whatever state the position is in, so one marked Held after its exit gave
    // up becomes Sold when that sell lands. A partial sell changes no state.
    p.state = PumpPositionState::Sold;
  }
  return now;
}

void PumpLedger::look_again_all(const RpcClient& client, std::string_view mint) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].outcome != PumpOutcome::Unknown) continue;
    // `riding` keeps its default of false here, so a buy found landed for a Buying position makes
    // it Held, not Riding.
    if (mint.empty() || positions_[rows_[i].position].mint == mint) look_again(client, i);
  }
}

std::optional<PumpPositionId> PumpLedger::held_position(std::string_view mint) const {
  // Counts down from the newest position; testing before the decrement lets the unsigned index end
  // at 0 without wrapping, also for an empty list.
  for (PumpPositionId p = positions_.size(); p-- > 0;) {
    if (positions_[p].mint == mint && positions_[p].state == PumpPositionState::Held) return p;
  }
  return std::nullopt;
}

std::optional<size_t> PumpLedger::open_exit_sell(PumpPositionId position) const {
  for (size_t i = rows_.size(); i-- > 0;) {
    const Row& row = rows_[i];
    if (row.position == position && row.exit && row.outcome == PumpOutcome::Unknown) return i;
  }
  return std::nullopt;
}

int64_t PumpLedger::row_sol(const RpcClient& client, size_t index) {
  Row& row = rows_[index];
  if (row.sol) return *row.sol;
  // The 0 is not stored, so the row is read properly once it has settled.
  if (row.outcome == PumpOutcome::Unknown) return 0;
  const Pubkey& user = positions_[row.position].user;
  for (int attempt = 0; attempt < kSolReadTries; ++attempt) {
    // Waits only between tries: three reads with at most two pauses of one second.
    if (attempt > 0) client.seams.sleep_ms(kSolReadWaitMs);
    const auto read = rpc_get_transaction_sol_change(client, row.signature, user);
    // A failed read and a missing record are both retried; only a record that was found is kept in
    // the row.
    if (read && *read) {
      row.sol = **read;
      return *row.sol;
    }
  }
  // A failed row the node has no record of never ran.
  if (row.outcome != PumpOutcome::Landed) {
    row.sol = 0;
    return 0;
  }
  // Not kept: a later read may find the record.
  const int64_t counted = row.buy ? -static_cast<int64_t>(row.amount) : 0;
  // A buy of 1,000,000 lamports is counted as -1,000,000. A sell counts 0 because its amount is in
  // tokens and cannot stand for SOL.
  eprint("    (the node's record of {} cannot be read: counted as {} SOL)\n",
         to_base58(row.signature), signed_sol_text(counted, 5));
  return counted;
}

bool PumpLedger::bookable(PumpPositionId position) const {
  const Position& p = positions_[position];
  if (p.booked || p.state != PumpPositionState::Sold || has_unknown(position)) return false;
  // A landed buy is required, so a position with no buy known to have landed is not booked as a
  // trade.
  return std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) {
    return row.position == position && row.buy && row.outcome == PumpOutcome::Landed;
  });
}

// Sums the signed change of each row: a buy of -1000 and a sell of +1300 give 300. bookable has to
// hold beforehand, as it is not checked here: an Unknown row would add 0 and the position would
// still be marked as booked.
int64_t PumpLedger::book(const RpcClient& client, PumpPositionId position) {
  int64_t result = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].position == position) result += row_sol(client, i);
  }
  positions_[position].booked = true;
  return result;
}

std::vector<PumpPositionId> PumpLedger::bookable_positions() const {
  std::vector<PumpPositionId> out;
  for (PumpPositionId p = 0; p < positions_.size(); ++p) {
    if (bookable(p)) out.push_back(p);
  }
  return out;
}

// An Unknown buy counts as spent, since it may still land. Sells are not subtracted, so a position
// partly sold keeps its whole cost.
uint64_t PumpLedger::cost(PumpPositionId position) const {
  uint64_t total = 0;
  for (const Row& row : rows_) {
    if (row.position == position && row.buy && row.outcome != PumpOutcome::Failed) {
      total += row.amount;
    }
  }
  return total;
}

uint64_t PumpLedger::at_risk() const {
  uint64_t total = 0;
  for (PumpPositionId p = 0; p < positions_.size(); ++p) {
    const Position& position = positions_[p];
    if (position.booked || position.state == PumpPositionState::Empty) continue;
    // A landed buy of 500 and an unknown one of 200 add 200 while the position is Riding, but 700
    // through cost() once it is Held.
    if (position.state == PumpPositionState::Riding) {
      for (const Row& row : rows_) {
        if (row.position == p && row.buy && row.outcome == PumpOutcome::Unknown) {
          total += row.amount;
        }
      }
      continue;
    }
    // A sold position with settled rows is left to its booked result. With a row still open it
    // stays in at its whole cost.
    if (position.state == PumpPositionState::Sold && !has_unknown(p)) continue;
    total += cost(p);
  }
  return total;
}

std::string PumpLedger::at_risk_text() const {
  size_t exits_failed = 0;
  size_t landed_late = 0;
  for (PumpPositionId p = 0; p < positions_.size(); ++p) {
    const Position& position = positions_[p];
    // A held position with an open row is passed over because that row is already counted among
    // the unsettled buys or sells below.
    if (position.state != PumpPositionState::Held || has_unknown(p)) continue;
    ++(position.exit_failed ? exits_failed : landed_late);
  }
  const size_t buys = unknown_rows({}, true).size();
  const size_t sells = unknown_rows({}, false).size();
  std::vector<std::string> parts;
  if (exits_failed > 0) parts.push_back(counted(exits_failed, "exit") + " failed");
  if (sells > 0) parts.push_back(counted(sells, "sell") + " not settled");
  if (buys > 0) parts.push_back(counted(buys, "buy") + " not settled");
  if (landed_late > 0) parts.push_back(counted(landed_late, "buy") + " landed late");
  return listed(parts, [](const std::string& part) { return part; });
}

// A Sold position is not counted even while it awaits booking or has an open row; at_risk covers
// the latter.
size_t PumpLedger::open_positions() const {
  return static_cast<size_t>(std::count_if(positions_.begin(), positions_.end(), [](const auto& p) {
    return !p.booked &&
           (p.state == PumpPositionState::Buying || p.state == PumpPositionState::Riding ||
            p.state == PumpPositionState::Held);
  }));
}

CommandResult PumpLedger::end() const {
  const std::vector<Signature> buys = unknown_rows({}, true);
  const std::vector<Signature> sells = unknown_rows({}, false);
  std::vector<std::string> failed;
  std::vector<std::string> late;
  for (PumpPositionId p = 0; p < positions_.size(); ++p) {
    const Position& position = positions_[p];
    // As in at_risk_text, a position with an open row is named by its signature only. The mint is
    // text from outside, so it is sanitized before it is printed.
    if (position.state != PumpPositionState::Held || has_unknown(p)) continue;
    (position.exit_failed ? failed : late).push_back(sanitize_outside_line(position.mint));
  }
  const auto mints = [](const std::vector<std::string>& list) {
    return listed(list, [](const std::string& m) { return m; });
  };
  if (!buys.empty()) {
    eprint("{} not settled: {} may still land\n", counted(buys.size(), "buy"),
           signatures_text(buys));
  }
  if (!sells.empty()) {
    eprint("{} not settled: {} may still land\n", counted(sells.size(), "sell"),
           signatures_text(sells));
  }
  if (!failed.empty()) {
    eprint("{} failed: {} still held\n", counted(failed.size(), "exit"), mints(failed));
  }
  if (!late.empty()) {
    eprint("{} landed late: {} still held\n", counted(late.size(), "buy"), mints(late));
  }
  // Lines for every kind are printed first, then one result is chosen. Open rows outrank held
  // positions, so a run with both ends in ConfirmationTimeout.
  if (!buys.empty() || !sells.empty()) return fail(Error::ConfirmationTimeout);
  if (!failed.empty() || !late.empty()) return fail(Error::CommandFailed);
  return {};
}

}  // namespace vmr
