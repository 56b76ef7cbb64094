// The ledger of a PumpFun run: one row for every buy and sell the run handed to the node, with its
// signature and what became of it (landed, failed, or unknown: it may still land), grouped by the
// position it belongs to (a ride, a swarm slot, a snipe). Every road that trades (hunt, ride,
// swarm, agent, snipe) keeps its run's rows here, so that one place knows which mints the run may
// not buy again, what its circuit breaker counts, which rows a position is booked from, and what
// the run's end must name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/rpc.hpp"
#include "core/send_result.hpp"

namespace vmr {

// How a transaction that a run handed to the node ended, as far as the run knows.
enum class PumpOutcome : uint8_t {
  Landed,   // it ran
  Failed,   // it ran and failed, or can no longer land
  Unknown,  // it may still land
};

// What the send of a buy or a sell handed to the node (pump_buy_recording, pump_sell_recording).
struct PumpSent {
  Signature signature;
  PumpOutcome outcome = PumpOutcome::Failed;
  std::optional<SentTransaction> open;  // Unknown: the transaction to follow further
};

using PumpPositionId = size_t;

// Where a position stands.
enum class PumpPositionState : uint8_t {
  Buying,  // its buy may still land: nothing to ride yet
  Riding,  // bought, and the run holds it until its exit
  Held,    // its exit failed (or may still land), or its buy landed after the run gave it up
  Sold,    // its exit sold it
  Empty,   // nothing was bought
};

class PumpLedger {
 public:
  // A new position on `mint` before its first buy: the wallet `user` that signs its trades, the
  // token account its buys fill (none: not known, nothing is read from it) and what that account
  // held before.
  PumpPositionId open(std::string_view mint, const Pubkey& user,
                      std::optional<Pubkey> token_account, uint64_t held_before);

  // A buy of `lamports` for the position, sent when its token account held `tokens_before`; the
  // row's index.
  size_t add_buy(PumpPositionId position, const PumpSent& sent, uint64_t lamports,
                 uint64_t tokens_before);
  // A sell of `tokens` of the position, sent when its token account held `tokens_before`; `exit`
  // for a sell of the position's rest. The row's index.
  size_t add_sell(PumpPositionId position, const PumpSent& sent, uint64_t tokens,
                  uint64_t tokens_before, bool exit);

  void set_state(PumpPositionId position, PumpPositionState state);
  PumpPositionState state(PumpPositionId position) const { return positions_[position].state; }
  const std::string& mint(PumpPositionId position) const { return positions_[position].mint; }
  uint64_t held_before(PumpPositionId position) const { return positions_[position].held_before; }
  const std::optional<Pubkey>& token_account(PumpPositionId position) const {
    return positions_[position].token_account;
  }
  PumpOutcome outcome(size_t row) const { return rows_[row].outcome; }
  const Signature& signature(size_t row) const { return rows_[row].signature; }

  // Why a new position on `mint` is refused: "its buy <signature> may still land", "its sell
  // <signature> may still land" (or "its sells ...", every such row named), or "it is still held";
  // empty when nothing stops it.
  std::string refuses_buy(std::string_view mint) const;
  // The same for another buy of `position` itself (a tranche): only a row of the mint that may
  // still land stops it.
  std::string refuses_tranche(PumpPositionId position) const;
  // The rows of `mint` that may still land, as refuses_buy names them; empty when there is none.
  std::string unsettled(std::string_view mint) const;

  // Looks at a row of unknown outcome again: the transaction followed by the send engine
  // (follow_sent_transaction: its status, then its blockhash's expiry), then, while the node still
  // cannot tell, the position's token account (a buy's tokens there, or a sell's gone, say that it
  // landed). Its outcome now, which the position follows: a buy that landed holds the position
  // (Riding while it was Buying in `riding`, else Held: no ride is left to sell it), one that
  // failed leaves a Buying position Empty; an exit's sell that landed sells it.
  PumpOutcome look_again(const RpcClient& client, size_t row, bool riding = false);
  // look_again for every row that may still land (of `mint` only, when given).
  void look_again_all(const RpcClient& client, std::string_view mint = {});
  // The last position of `mint` that is Held; nothing when none is.
  std::optional<PumpPositionId> held_position(std::string_view mint) const;
  // The position's last exit sell that may still land, which its next exit follows before it
  // signs another.
  std::optional<size_t> open_exit_sell(PumpPositionId position) const;

  // The lamports the row's transaction moved for the position's wallet (a buy's are negative), read
  // once from the node's record of it (rpc_get_transaction_sol_change) and kept; 0 for a row that
  // never ran. While the record of a landed row cannot be read, a buy counts its whole amount and
  // a sell nothing, which a line says.
  int64_t row_sol(const RpcClient& client, size_t row);

  // Whether the position can be booked: sold, every row settled, bought at least once and not
  // booked yet.
  bool bookable(PumpPositionId position) const;
  // Books the position: its result, the SOL its rows moved (row_sol). Once.
  int64_t book(const RpcClient& client, PumpPositionId position);
  // Every position bookable now.
  std::vector<PumpPositionId> bookable_positions() const;

  // What the circuit breaker counts beside the booked results: each position held or whose rows
  // may still land at its whole cost (its buys' amounts), and a buy that may still land of a
  // position still ridden at its amount. Positions ridden are not counted otherwise.
  uint64_t at_risk() const;
  // What at_risk counted, as "1 exit failed, 2 buys not settled"; empty when nothing.
  std::string at_risk_text() const;
  // Positions not sold and booked that hold or may hold tokens (Buying, Riding, Held).
  size_t open_positions() const;

  // The run's end: one line for each kind of row still open, counting rows: "<n> buy(s) not
  // settled: <signature>, ... may still land", "<n> sell(s) not settled: <signature>, ... may
  // still land", then the positions whose tokens are still held: "<n> exit(s) failed: <mint>, ...
  // still held" and "<n> buy(s) landed late: <mint>, ... still held". ConfirmationTimeout when a
  // row may still land, else CommandFailed when a position is held, else success.
  CommandResult end() const;

 private:
  struct Row {
    PumpPositionId position = 0;
    bool buy = true;
    bool exit = false;  // a sell of the position's rest
    Signature signature;
    PumpOutcome outcome = PumpOutcome::Failed;
    std::optional<SentTransaction> sent;  // while Unknown
    uint64_t amount = 0;                  // a buy's lamports, a sell's tokens
    uint64_t tokens_before = 0;           // the token account when it was sent
    std::optional<int64_t> sol;           // row_sol, once read
  };
  struct Position {
    std::string mint;
    Pubkey user;
    std::optional<Pubkey> token_account;
    uint64_t held_before = 0;
    PumpPositionState state = PumpPositionState::Buying;
    bool exit_failed = false;  // its exit ran out of tries (rather than its buy landing late)
    bool booked = false;
  };

  size_t add_row(Row row);
  // The signatures of the rows of `mint` (any when empty) that may still land, `buy` ones or sells.
  std::vector<Signature> unknown_rows(std::string_view mint, bool buy) const;
  bool has_unknown(PumpPositionId position) const;
  uint64_t cost(PumpPositionId position) const;
  // The outcome the token account tells of an unknown row; Unknown when it tells nothing.
  PumpOutcome told_by_tokens(const RpcClient& client, const Row& row) const;

  std::vector<Row> rows_;
  std::vector<Position> positions_;
};

}  // namespace vmr
