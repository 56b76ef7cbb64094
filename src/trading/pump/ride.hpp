// Holding a PumpFun position for a short time: the ride trade that the scanners and the LLM trader
// enter with (buy, wait for the tokens, ride the sellable value, exit on its rules, book the trade
// from the SOL its own transactions moved), and the pieces the position-holding commands share: the
// run's record and its loss limit, the forced exit, the user's token account of a mint, its amount,
// and calls of buy and sell with argument lists of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/rpc.hpp"
#include "core/send_result.hpp"
#include "trading/pump/ledger.hpp"

namespace vmr {

// How a ride exits. Percentages are of the money paid; `max_hold_s` in seconds.
struct PumpRideParams {
  std::string_view mint;
  std::string_view sol;  // the SOL spent, as decimal text
  double trail = 0;
  double stop = 0;
  int64_t max_hold_s = 0;
  double target = 0;
};

// How a forced exit ended.
struct PumpExitResult {
  bool sold = true;            // sold, or nothing of the position was left to sell
  int tries = 0;               // sells tried; 0 when no exit was needed
  std::optional<Error> error;  // the last try's failure while not sold
  // A sell whose outcome was still unknown at the end: the next exit of the position (and the
  // run's end) follows it before anything sells the mint again.
  std::optional<Signature> open;
};

// The record of a run that trades: the trades booked and their sum, and the ledger of everything
// it signed (PumpLedger), which every road of the run shares.
struct PumpRideCounters {
  uint64_t trades = 0;
  int64_t cumulative = 0;  // lamports, of the booked trades only
  PumpLedger ledger;
};

// Books a position of the run (PumpLedger::book): its own rows' SOL added to the counters as one
// trade. With `say`, "trade PnL <x> SOL | cumulative <y> SOL (<n> trades)" after `lead` (the
// line's start; empty: four spaces). The position's result.
int64_t pump_book_position(const RpcClient& client, PumpRideCounters& counters,
                           PumpPositionId position, bool say = true, std::string_view lead = {});

// Whether the run's losses reach `max_loss` SOL: its booked sum less what its ledger has at risk
// (PumpLedger::at_risk) at or below -max_loss. When they do, what the stop line adds to the booked
// sum it names: " and <r> SOL at risk (<what>)", empty while nothing is at risk.
std::optional<std::string> pump_loss_limit(const PumpRideCounters& counters, double max_loss);

// The run's end: every row that may still land is looked at again (PumpLedger::look_again_all),
// and each position that is now sold and settled is booked, saying so with `say` ("    <mint>
// settled: trade PnL ..."). The caller then prints its summary and ends with
// counters.ledger.end().
void pump_settle_run(const RpcClient& client, PumpRideCounters& counters, bool say = true);

// A forced exit tries its sell this many times, a ride's tick apart, before it reports the
// position as still held.
inline constexpr int kPumpExitTries = 10;
inline constexpr uint64_t kPumpExitRetryMs = 2000;

// What one buy or sell of a run did: its result, and what its send handed to the node.
struct PumpTrade {
  CommandResult result;
  std::optional<PumpSent> sent;
  // A bare result sent nothing.
  PumpTrade(CommandResult r = {}, std::optional<PumpSent> s = std::nullopt)
      : result(std::move(r)), sent(std::move(s)) {}
};

// The sell of a forced exit: `tokens` of the position (every call quotes the curve afresh).
using PumpExitSell = std::function<PumpTrade(uint64_t tokens)>;

// A forced exit of `tokens` of a position of `ledger` (a ride's, a swarm slot's, a snipe's, the
// trader's SELL): a sell that fails (its 95% floor missed, its curve unquotable, no fee recipient
// accepted) is printed and tried again on the next tick with a fresh quote, up to `tries` ticks;
// what is still held then is reported with the command that sells it. Each sell handed to the node
// is a row of the position. A sell whose outcome is unknown (also one left by an earlier exit of
// the position) may still land: each tick looks at it again (PumpLedger::look_again) and nothing
// else is signed until it has landed (done), or failed or expired without landing (sold again).
// Before a retry of a position that sits beside tokens held before, its token account is read, so
// that a sell that landed after all is not repeated on the older tokens. The position ends Sold,
// or Held.
PumpExitResult pump_forced_exit(const RpcClient& client, PumpLedger& ledger,
                                PumpPositionId position, uint64_t tokens, const PumpExitSell& sell,
                                int tries = kPumpExitTries);

// What a ride did.
struct PumpRideResult {
  std::optional<PumpPositionId> position;  // in the run's ledger, once a buy was tried
  bool bought = false;                     // a buy was handed to the node that landed or may land
  PumpExitResult exit;                     // how its exit ended (no tries when none was needed)
  std::optional<int64_t> pnl;              // the ride's own result, once booked
};

// One ride: buys `sol` of `mint` on the direct route with the configuration's keypair, rides it
// and sells what the buy added (everything, closing the token account, when nothing was held
// before) as a forced exit, every transaction a row of one position of the run's ledger. Never
// fails: each failure is printed or silent. A mint the ledger refuses a buy of (held, or with a
// row that may still land) is not ridden. The ride is booked from its own rows once its exit sold
// and every row is settled; otherwise its position stays open in the ledger.
PumpRideResult pump_ride_trade(const Context& ctx, const PumpRideParams& params,
                               PumpRideCounters& counters);

// The entry estimate of a ride, in percent: `lamports` bought on the curve and sold straight back,
// each with PumpFun's 1 % fee, plus the rent a full sell gets back. -100 without a curve of at
// least 24 bytes, with a zero reserve or amount, or when the buy would get no tokens.
double pump_ride_entry_percent(std::optional<std::span<const uint8_t>> curve_data,
                               uint64_t lamports);

// The user's token account of `mint` under the mint's own token program; nothing when the mint
// cannot be read.
std::optional<Pubkey> pump_user_token_account(const RpcClient& client, const Pubkey& user,
                                              const Pubkey& mint);

// The raw token amount of a token account ("confirmed"); 0 when it is absent, unreadable or too
// short.
uint64_t pump_token_amount(const RpcClient& client, const Pubkey& token_account);

// Sells a position of `mint` with the fee tuple: only its `tokens` when the wallet held others of
// the mint before it was bought (`held_before`), nothing when it has none; else everything,
// closing the token account. `extra` words (a keypair) go to the sell too. As pump_run_sell.
PumpTrade pump_sell_position(const Context& ctx, std::string_view mint, uint64_t held_before,
                             uint64_t tokens, std::span<const std::string> extra = {});

// `vmr pump buy` and `vmr pump sell` over `words`, with what their send handed to the node.
PumpTrade pump_run_buy(const Context& ctx, const std::vector<std::string>& words);
PumpTrade pump_run_sell(const Context& ctx, const std::vector<std::string>& words);

// A buy of `lamports` (as `words` say) for `position`, recorded in the ledger with the token
// account's amount `tokens_before`. A buy that may still land is followed at once, as a sell is
// (PumpLedger::look_again with the position ridden). How it ended, and its row when it was sent.
struct PumpBuyDone {
  bool landed = false;        // it landed: the position holds its tokens
  bool may_land = false;      // it may still land: the position's mint is not bought again
  std::optional<size_t> row;  // its row, when it was handed to the node
  std::optional<Error> error;
};
PumpBuyDone pump_position_buy(const Context& ctx, const RpcClient& client, PumpLedger& ledger,
                              PumpPositionId position, const std::vector<std::string>& words,
                              uint64_t lamports, uint64_t tokens_before);

}  // namespace vmr
