// Holding a PumpFun position for a short time: the ride trade that the scanners and the LLM trader
// enter with (buy, wait for the tokens, ride the sellable value, exit on its rules, book the trade
// from the wallet's SOL balance), and the pieces the position-holding commands share: the user's
// token account of a mint, its amount, and calls of buy and sell with argument lists of their own.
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
  // A sell whose outcome was still unknown at the end: it may land, so the next exit of the
  // position follows it before it sells again.
  std::optional<SentTransaction> open;
};

// The exits of a run that did not end sold: each sell that may still land, with its mint, and
// each mint whose exit failed outright (its position still held). Nothing of a run sells a mint
// again while a sell of it may still land (open_sells); the run's end names them all (end).
class PumpRunExits {
 public:
  // How an exit of `mint` ended: its sell that may still land, or its position still held. A sale
  // of the whole position (`whole`) settles an earlier failure of the mint.
  void record(std::string_view mint, const PumpExitResult& exit, bool whole = false);
  // A sell of `mint` that may still land; kept once.
  void add_unsettled(std::string_view mint, const Signature& signature);
  size_t unsettled_count() const { return unsettled_.size(); }
  // The sells of `mint` that may still land, as "its sell <signature>" or "its sells <signature>,
  // ..."; empty when there is none.
  std::string open_sells(std::string_view mint) const;
  // The run's end: nothing when every exit ended sold; else "<n> exit(s) not settled: <signature>,
  // ... may still land" and "<n> exit(s) failed: <mint>, ... still held", each when it has one,
  // and ConfirmationTimeout (a sale of unknown outcome is no result the run can report) or, with
  // only failures, CommandFailed.
  CommandResult end() const;

 private:
  struct OpenSell {
    std::string mint;
    Signature signature;
  };
  std::vector<OpenSell> unsettled_;
  std::vector<std::string> failed_;
};

// The caller's record of completed rides; a ride that skips its entry, whose buy fails or whose
// tokens never land leaves it unchanged. Only a ride bought and sold is booked: one whose exit's
// sell (or partial lock's sell) may still land, or whose exit failed, is kept in `exits` instead.
struct PumpRideCounters {
  uint64_t trades = 0;
  int64_t cumulative = 0;  // lamports, of the booked trades only
  PumpRunExits exits;
};

// A forced exit tries its sell this many times, a ride's tick apart, before it reports the
// position as still held.
inline constexpr int kPumpExitTries = 10;
inline constexpr uint64_t kPumpExitRetryMs = 2000;

// What one sell of a forced exit did: its result, and the transaction it sent when that one's
// outcome is unknown.
struct PumpExitTry {
  CommandResult result;
  std::optional<SentTransaction> open;
  // A bare result leaves nothing open.
  PumpExitTry(CommandResult r = {}, std::optional<SentTransaction> o = std::nullopt)
      : result(std::move(r)), open(std::move(o)) {}
};

// The sell of a forced exit: `tokens` of the position (every call quotes the curve afresh).
using PumpExitSell = std::function<PumpExitTry(uint64_t tokens)>;

// A forced exit of `tokens` of `mint` (a ride's, a snipe's, the trader's SELL): a sell that fails
// (its 95% floor missed, its curve unquotable, no fee recipient accepted) is printed and tried
// again on the next tick with a fresh quote, up to `tries` ticks; what is still held then is
// reported with the command that sells it. A sell whose outcome is unknown (`open`, also one left
// by an earlier exit) may still land: each tick follows it with the send engine
// (follow_sent_transaction) and nothing else is signed until it has landed (done), or failed or
// expired without landing (sold again). Before a retry of a position that sits beside tokens held
// before (`held_before` > 0), its token account is read, so that a sell that landed after all is
// not repeated on the older tokens.
PumpExitResult pump_forced_exit(const RpcClient& client, std::optional<Pubkey> token_account,
                                std::string_view mint, uint64_t held_before, uint64_t tokens,
                                const PumpExitSell& sell, int tries = kPumpExitTries,
                                std::optional<SentTransaction> open = std::nullopt);

// One ride: buys `sol` of `mint` on the direct route with the configuration's keypair, rides it
// and sells what the buy added (everything, closing the token account, when nothing was held
// before) as a forced exit. Never fails: each failure is printed or silent; gives how the exit
// ended (no tries when nothing was bought). A ride with a sell that may still land, or whose exit
// failed, is not booked (PumpRideCounters), and a mint with such a sell in `counters` is not
// ridden again.
PumpExitResult pump_ride_trade(const Context& ctx, const PumpRideParams& params,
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
// closing the token account. `extra` words (a keypair) go to the sell too. As pump_exit_sell.
PumpExitTry pump_sell_position(const Context& ctx, std::string_view mint, uint64_t held_before,
                               uint64_t tokens, std::span<const std::string> extra = {});

// One sell of a forced exit: `vmr pump sell` over `words`, with the transaction it left open.
PumpExitTry pump_exit_sell(const Context& ctx, const std::vector<std::string>& words);

// Runs a pump subcommand's handler over `words`.
CommandResult pump_run(const Context& ctx, CommandResult (*handler)(const Context&, Args),
                       const std::vector<std::string>& words);

}  // namespace vmr
