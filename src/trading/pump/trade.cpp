// `vmr pump quote`, `buy` and `sell`. A buy and a sell are one trade taken through the same steps
// (pump_trade): its words, its fee accounts (options, else the mint's tuple), the session, the
// reads, the account list and program, the preview, then the candidate search that sends. The
// side says what differs: its words, when it reads the tuple, what it reads before building and
// which route carries it.
#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/decimal_amount.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/std_instructions.hpp"
#include "core/strings.hpp"
#include "pool/zero_quote.hpp"
#include "trading/pump/accounts.hpp"
#include "trading/pump/commands.hpp"
#include "trading/pump/feed.hpp"
#include "trading/pump/instructions.hpp"

namespace vmr {
namespace {

constexpr size_t kLogLinesShown = 4;
// A sell asks for at least this share of the curve's quote, the margin a buy allows.
constexpr uint64_t kSellMinOutPercent = 95;

constexpr std::string_view kNoKeypairConfigured =
    "No keypair configured (set VELMOR_KEYPAIR or -k).\n";
constexpr SignerWording kPumpSignerWording{
    .no_keypair = kNoKeypairConfigured,
    .load_failed = "Failed to load keypair: {error}\n",
    .load_failed_result = Error::CommandFailed,
};

// The key options a trade may be given besides its two fee accounts.
constexpr std::string_view kCvName = "--cv";
constexpr std::string_view kCreatorName = "--creator";

constexpr OptionSpec kBuyOptions[] = {
    {"--send", OptionKind::Flag},      {"--direct", OptionKind::Flag},
    {"--tuple", OptionKind::Flag},     {"--no-tuple", OptionKind::Flag},
    {"--fee", OptionKind::Value},      {kCvName, OptionKind::Value},
    {kCreatorName, OptionKind::Value}, {"--f16", OptionKind::Value},
    {"--f17", OptionKind::Value},      kKeypairOrKOption,
};
// A sell's --amount: a number of raw tokens above 0 (a sell of 0 tokens is no sell, and never one
// of the whole balance).
bool reads_as_token_amount(std::string_view word) {
  const auto n = parse_decimal<uint64_t>(word);
  return n && *n != 0;
}

constexpr OptionSpec kSellOptions[] = {
    {"--send", OptionKind::Flag},
    {"--tuple", OptionKind::Flag},
    {kCvName, OptionKind::Value},
    {"--fee", OptionKind::Value},
    {"--f14", OptionKind::Value},
    {"--f15", OptionKind::Value},
    {"--amount", OptionKind::StrictNumber, {}, reads_as_token_amount},
    kKeypairOrKOption,
};

// What differs between a buy and a sell, as data; the steps below branch on `buy` only where the
// two read or route differently.
struct TradeSide {
  bool buy;
  SendingCommand command;
  std::span<const OptionSpec> options;
  size_t option_start;     // the words before the options: <mint> <sol>, or <mint>
  std::string_view fee_a;  // the option that stands for the tuple's fee_pda16
  std::string_view fee_b;  // and for its fee_pda17
};
constexpr TradeSide kBuySide{true, {"vmr pump buy"}, kBuyOptions, 2, "--f16", "--f17"};
constexpr TradeSide kSellSide{false, {"vmr pump sell"}, kSellOptions, 1, "--f14", "--f15"};

// ---- Small pieces of every trade.

std::string_view mode_text(bool send) { return send ? "SEND" : "SIMULATE"; }

std::string_view fee_prefix(std::string_view candidate) { return candidate.substr(0, 8); }

// An option's value, else the tuple's field when that is not empty.
std::optional<std::string> option_or(const ScannedOptions& scanned, std::string_view name,
                                     const std::string& from_tuple) {
  if (auto value = scanned.value(name)) return std::string(*value);
  if (!from_tuple.empty()) return from_tuple;
  return std::nullopt;
}

// The two words quote and buy open with: an address and a SOL amount. Ends the command (after
// its message) when a word is missing (MissingArgument) or refused; nothing when the amount is not
// positive (a quiet success).
struct AddressAndSol {
  Pubkey address;
  uint64_t lamports = 0;
};
std::expected<std::optional<AddressAndSol>, CommandResult> address_and_sol(
    Args words, std::string_view usage, std::string_view invalid_address) {
  if (words.size() < 2) {
    stderr_write(usage);
    return std::unexpected(CommandResult(fail(Error::MissingArgument)));
  }
  auto address = pubkey_from_base58(words[0]);
  if (!address) {
    stderr_write(std::string(invalid_address) + shown_address_word(words[0]) + "\n");
    return std::unexpected(CommandResult(fail(Error::InvalidAddress)));
  }
  auto lamports = pump_sol_amount(words[1]);
  if (!lamports) return std::unexpected(CommandResult(fail(lamports.error())));
  if (!*lamports) return std::optional<AddressAndSol>();
  return AddressAndSol{*address, **lamports};
}

// A candidate's key, when it is one to try: trimmed of spaces, at least 32 characters, decodable.
std::optional<Pubkey> candidate_key(std::string_view candidate) {
  const std::string_view text = trim(candidate, " ");
  if (text.size() < kPumpMinCandidateText) return std::nullopt;
  auto key = pubkey_from_base58(text);
  if (!key) return std::nullopt;
  return *key;
}

// A simulation of `instructions` in the session, whatever its flags say: the search tries
// candidates that must never be sent.
SendResult simulate_trade(const SendSession& session, std::span<const Instruction> instructions) {
  SendFlags flags = session.flags;
  flags.dry_run = true;
  const Signer signer{session.signer, session.signer.public_key};
  return send_and_confirm(session.client, instructions, signer.pubkey, std::span(&signer, 1),
                          send_options_for(flags, kPumpComputeUnits));
}

bool simulated_clean(const SendResult& result) {
  return result.tag == SendResult::Tag::simulated && result.success;
}

// The last program log lines of the first failing candidate's simulation.
void print_sim_logs(const SendResult& result) {
  if (result.tag != SendResult::Tag::simulated) return;
  const size_t from = result.logs.size() > kLogLinesShown ? result.logs.size() - kLogLinesShown : 0;
  for (size_t i = from; i < result.logs.size(); ++i) {
    stderr_write("     log: " + sanitize_outside_line(result.logs[i]) + "\n");
  }
}

// Tries each candidate at account 1 of `accounts` with `build` making the instruction list;
// the first clean simulation's candidate, or nothing. `cu_line` adds the simulation's units to
// the failure line (the VM route's form).
template <class Build>
std::optional<std::string_view> first_accepted(const SendSession& session,
                                               PumpAccountList& accounts,
                                               std::span<const std::string> candidates,
                                               bool cu_line, Build build) {
  bool logged = false;
  for (const std::string& candidate : candidates) {
    const auto key = candidate_key(candidate);
    if (!key || accounts.size() < 2) continue;
    // PumpFun accepts only the recipients it currently allows, and which those are rotates: the
    // only test is a simulation with the candidate in place.
    accounts[1].pubkey = *key;
    const std::vector<Instruction> list = build(accounts);
    const SendResult result = simulate_trade(session, list);
    if (simulated_clean(result)) return trim(candidate, " ");
    const std::string_view shown = fee_prefix(trim(candidate, " "));
    if (cu_line) {
      const uint64_t units = result.tag == SendResult::Tag::simulated ? result.units_consumed : 0;
      eprint("  fee {}.. sim failed (CU {})\n", shown, units);
    } else {
      eprint("  fee {}.. sim failed\n", shown);
    }
    // The first failure's logs say why; the later ones almost always repeat it.
    if (!logged) {
      logged = true;
      print_sim_logs(result);
    }
  }
  return std::nullopt;
}

// How a candidate search words itself.
struct CandidateSearch {
  bool cu_line;              // the failure line carries the simulation's units (the VM route)
  std::string_view none;     // the line when no candidate passes
  std::string_view ok_head;  // "<ok_head> (fee <first 8>...). <ok_tail>\n" without --send
  std::string_view ok_tail;
};

// Finds the first accepted candidate; without `send` says so and succeeds, with it ends with
// `finish` over the instructions of that candidate. TransactionFailed when none passes.
template <class Build, class Finish>
CommandResult search_then(const SendSession& session, PumpAccountList& accounts,
                          std::span<const std::string> candidates, const CandidateSearch& words,
                          bool send, Build build, Finish finish) {
  const auto accepted = first_accepted(session, accounts, candidates, words.cu_line, build);
  if (!accepted) {
    stderr_write(words.none);
    return fail(Error::TransactionFailed);
  }
  if (!send) {
    eprint("{} (fee {}...). {}\n", words.ok_head, fee_prefix(*accepted), words.ok_tail);
    return {};
  }
  return finish(build(accounts));
}

void print_tuple_line(const PumpFeeTuple& tuple) {
  const auto shown = [](const std::string& field) {
    return field.empty() ? std::string("-") : sanitize_outside_line(field);
  };
  stderr_write(fmt::format("tuple: cv={} f16={} f17={} fee={}\n", shown(tuple.creator_vault),
                           shown(tuple.fee_pda16), shown(tuple.fee_pda17),
                           shown(tuple.fee_recipients)));
}

// ---- The routes: the protocol's program (both sides) or PumpFun directly.

// Where a send's record goes: the caller's, when it keeps one.
using SentRecord = std::optional<PumpSent>*;

// What `result` handed to the node: a transaction that ran (landed, or failed on chain), one whose
// every attempt expired without landing, or one that may still land; nothing for a result that
// sent nothing.
void record_send(const SendResult& result, SentRecord record) {
  if (record == nullptr) return;
  if (result.tag == SendResult::Tag::failed) {
    if (result.kind == SendFailureKind::on_chain) {
      *record = PumpSent{.signature = result.signature, .outcome = PumpOutcome::Failed};
    }
    return;
  }
  if (result.tag != SendResult::Tag::sent) return;
  PumpSent sent{.signature = result.signature};
  if (result.confirmed) {
    sent.outcome = PumpOutcome::Landed;
  } else if (result.outcome_unknown) {
    sent.outcome = PumpOutcome::Unknown;
    sent.open = result.open;
  }
  *record = std::move(sent);
}

// The VM route's candidate search: each candidate of at least 32 characters that decodes is put at
// account 1 and the `rtexec` of `data` over the list simulated between `pre` and `post` (each when
// given); the first clean one is sent with `send`, or reported as passing. TransactionFailed when
// none passes; a send's outcome as report_send gives it.
CommandResult vm_route(const SendSession& session, PumpAccountList accounts,
                       const StrategyIxData& data, const std::optional<Instruction>& pre,
                       const std::optional<Instruction>& post,
                       std::span<const std::string> candidates, bool send,
                       SentRecord record = nullptr) {
  const auto build = [&](const PumpAccountList& list) {
    std::vector<Instruction> ixs;
    if (pre) ixs.push_back(*pre);
    build_pump_vm_ix(ixs.emplace_back(), session.program_id(), list, data);
    if (post) ixs.push_back(*post);
    return ixs;
  };
  const auto finish = [&](const std::vector<Instruction>& ixs) {
    const SendResult result = send_in_session(session, ixs, kPumpComputeUnits);
    record_send(result, record);
    return report_send(session, result);
  };
  return search_then(
      session, accounts, candidates,
      {.cu_line = true,
       .none = "No authorized fee_recipient in the candidate set (all rotated out?). Retry.\n",
       .ok_head = "SIM OK",
       .ok_tail = "Add --send to broadcast."},
      send, build, finish);
}

CommandResult direct_buy(const SendSession& session, PumpAccountList accounts,
                         const Instruction& create, const PumpCurveQuote& quote,
                         std::span<const std::string> candidates, bool send, SentRecord record) {
  stderr_write("(direct pump buy — bypassing Tarsk, sets pump per-user state like a normal buy)\n");
  const auto build = [&](const PumpAccountList& list) {
    std::vector<Instruction> ixs{create, Instruction{}};
    build_pump_direct_buy_ix(ixs[1], list, quote.min_tokens, quote.max_sol_cost);
    return ixs;
  };
  const auto finish = [&](const std::vector<Instruction>& ixs) {
    const SendResult result = send_in_session(session, ixs, kPumpComputeUnits);
    record_send(result, record);
    return report_send(session, result);
  };
  return search_then(session, accounts, candidates,
                     {.cu_line = false,
                      .none = "No authorized fee in candidate set (direct buy).\n",
                      .ok_head = "DIRECT BUY SIM OK",
                      .ok_tail = "Add --send."},
                     send, build, finish);
}

// The direct sell once its instructions are known: the list as built first, then the candidates.
CommandResult direct_sell(const SendSession& session, PumpAccountList accounts,
                          const PumpTradeKeys& keys, uint64_t amount, uint64_t min_sol_out,
                          bool close, std::span<const std::string> candidates, bool send,
                          SentRecord record) {
  stderr_write("(direct pump sell — bypassing Tarsk to avoid 6024)\n");
  const auto build = [&](const PumpAccountList& list) {
    std::vector<Instruction> ixs(1);
    build_pump_direct_sell_ix(ixs[0], list, amount, min_sol_out);
    if (close) {
      build_token_close_account_ix(ixs.emplace_back(), keys.user_token_account, keys.user,
                                   keys.user, keys.token_program);
    }
    return ixs;
  };
  const auto finish = [&](const std::vector<Instruction>& ixs) -> CommandResult {
    const SendResult result = send_in_session(session, ixs, kPumpComputeUnits);
    print_send_result(result, session.client.settings_in_use(), session.config.network);
    record_send(result, record);
    // A sell whose confirmation timed out may still have landed; an emptied token account says it
    // did, and selling again would sell tokens that are no longer there.
    if (result.tag == SendResult::Tag::sent && !result.confirmed &&
        wait_token_account_emptied(session.client, keys.user_token_account)) {
      stderr_write(
          "  reconciled: sell LANDED on-chain (ATA emptied/closed) despite confirm timeout\n");
      if (record != nullptr && *record) {
        (*record)->outcome = PumpOutcome::Landed;
        (*record)->open.reset();
      }
      return {};
    }
    if (auto error = send_result_to_error(result)) return fail(*error);
    return {};
  };
  // The seller's own vector carries the fee recipient it was accepted with: tried as it stands
  // before any candidate.
  const std::vector<Instruction> as_built = build(accounts);
  if (simulated_clean(simulate_trade(session, as_built))) {
    eprint("  coupled-triplet vector OK (fee @1 as decoded){}\n", close ? " +close-ata" : "");
    if (!send) {
      stderr_write("DIRECT SELL SIM OK (coupled triplet). Add --send.\n");
      return {};
    }
    return finish(as_built);
  }
  return search_then(session, accounts, candidates,
                     {.cu_line = false,
                      .none = "No authorized fee in candidate set (direct sell).\n",
                      .ok_head = "DIRECT SELL SIM OK",
                      .ok_tail = "Add --send."},
                     send, build, finish);
}

// ---- The steps of a trade.

// What the words of a trade ask for. Views into the words.
struct TradeWords {
  Pubkey mint;
  uint64_t lamports = 0;  // a buy's SOL
  ScannedOptions options;
  bool send = false;
};

// The words: a buy's mint and SOL (nothing for an amount that is not positive: a quiet success),
// a sell's mint, then the options of the side's table. Ends the command on a refused word.
std::expected<std::optional<TradeWords>, CommandResult> trade_words(Args words,
                                                                    const TradeSide& side) {
  TradeWords w;
  if (side.buy) {
    const auto opening = address_and_sol(words,
                                         "Usage: vmr pump buy <mint> <sol> [--send]\n"
                                         "  (default is SIMULATE; --send broadcasts real SOL on "
                                         "mainnet)\n",
                                         "Error: invalid mint: ");
    if (!opening) return std::unexpected(opening.error());
    if (!*opening) return std::nullopt;
    w.mint = (*opening)->address;
    w.lamports = (*opening)->lamports;
  } else {
    if (words.empty()) {
      stderr_write(
          "Usage: vmr pump sell <mint> --cv <cv> --fee <fee> --f14 <a> --f15 <b> [--send]\n");
      return std::unexpected(CommandResult(fail(Error::MissingArgument)));
    }
    auto mint = pubkey_from_base58(words[0]);
    if (!mint) {
      stderr_write("Invalid mint.\n");
      return std::unexpected(CommandResult(fail(Error::InvalidAddress)));
    }
    w.mint = *mint;
  }
  auto scanned = scan_send_options(words, side.option_start, side.options, side.command);
  if (!scanned) return std::unexpected(CommandResult(fail(scanned.error())));
  // A key typed is judged before the tuple or the chain is read; fee_keys decodes it again beside
  // the tuple's.
  for (const std::string_view name : {kCvName, kCreatorName, side.fee_a, side.fee_b}) {
    if (auto key = pump_key_option(scanned->value(name), name); !key) {
      return std::unexpected(CommandResult(fail(key.error())));
    }
  }
  w.options = std::move(*scanned);
  w.send = w.options.has("--send");
  return w;
}

// The fee accounts of a trade as texts: each option, else the mint's tuple.
struct FeeTexts {
  PumpFeeTuple tuple;
  std::optional<std::string> cv;
  std::optional<std::string> fee_a;
  std::optional<std::string> fee_b;
  std::string fee;  // the caller's fee recipients, comma-separated; may be empty
};

// A buy reads the mint's tuple unless told --no-tuple and goes on without it when the service
// cannot give it; a sell reads it only with --tuple, stops without it, and needs its three fee
// accounts from the options or the tuple.
std::expected<FeeTexts, CommandResult> fee_texts(const Settings& settings, const TradeWords& w,
                                                 const TradeSide& side) {
  FeeTexts t;
  if (side.buy ? !w.options.has("--no-tuple") : w.options.has("--tuple")) {
    auto fetched = pump_fetch_fee_tuple(settings, to_base58(w.mint), !side.buy);
    if (fetched) {
      t.tuple = std::move(*fetched);
    } else if (side.buy) {
      eprint("tuple fetch failed ({}); deriving bcv2, need --f17 buyback if the buy fails.\n",
             error_name(fetched.error()));
    } else {
      eprint("--tuple fetch failed ({}); pass --cv/--f14/--f15 manually.\n",
             error_name(fetched.error()));
      return std::unexpected(CommandResult(fail(Error::RpcError)));
    }
    if (side.buy) print_tuple_line(t.tuple);
  }
  t.cv = option_or(w.options, kCvName, t.tuple.creator_vault);
  t.fee_a = option_or(w.options, side.fee_a, t.tuple.fee_pda16);
  t.fee_b = option_or(w.options, side.fee_b, t.tuple.fee_pda17);
  t.fee = option_or(w.options, "--fee", t.tuple.fee_recipients).value_or(std::string());
  if (!side.buy && (!t.cv || !t.fee_a || !t.fee_b)) {
    stderr_write(
        "sell needs --cv --f14 --f15 (or --tuple to auto-fetch). --fee optional (auto-tries the "
        "set).\n");
    return std::unexpected(CommandResult(fail(Error::MissingArgument)));
  }
  return t;
}

// The fee accounts decoded. A buy names its two fee accounts only beside a creator vault (its own
// --cv, or one derived from --creator); a sell always names all three.
struct FeeKeys {
  std::optional<Pubkey> cv;
  std::optional<Pubkey> creator;
  std::optional<Pubkey> fee_a;
  std::optional<Pubkey> fee_b;
};

Result<FeeKeys> fee_keys(const FeeTexts& t, const TradeWords& w, const TradeSide& side) {
  FeeKeys k;
  auto cv = pump_key_option(t.cv, kCvName);
  if (!cv) return fail(cv.error());
  k.cv = *cv;
  if (side.buy) {
    auto creator = pump_key_option(w.options.value(kCreatorName), kCreatorName);
    if (!creator) return fail(creator.error());
    k.creator = *creator;
    if (!k.cv && !k.creator) return k;
  }
  auto fee_a = pump_key_option(t.fee_a, side.fee_a);
  if (!fee_a) return fail(fee_a.error());
  k.fee_a = *fee_a;
  auto fee_b = pump_key_option(t.fee_b, side.fee_b);
  if (!fee_b) return fail(fee_b.error());
  k.fee_b = *fee_b;
  return k;
}

// What a trade reads from the chain before it is built.
struct TradeReads {
  PumpTradeKeys keys;  // the fee recipient still unset
  PumpCurveQuote quote;
  Pubkey default_fee_recipient;  // a buy's: the global account's first; a sell's: the built-in
  uint64_t amount = 0;           // a sell's tokens
  bool close = false;            // a sell of the whole balance closes the token account
};

// The curve (a buy quotes it), the mint for its token program, the user's token account; then a
// buy's global account, or a sell's token balance and the amount sold. Nothing (after its line,
// a quiet success) when a sell has nothing to sell.
std::expected<std::optional<TradeReads>, CommandResult> read_trade(const SendSession& session,
                                                                   const TradeWords& w,
                                                                   const TradeSide& side) {
  const auto stop = [](Error e) { return std::unexpected(CommandResult(fail(e))); };
  TradeReads r;
  PumpTradeKeys& keys = r.keys;
  keys.mint = w.mint;
  keys.user = session.signer.public_key;
  auto curve = pump_bonding_curve(w.mint);
  if (!curve) return stop(curve.error());
  keys.bonding_curve = *curve;
  if (side.buy) {
    auto quote = pump_quote_buy(session.client, keys.bonding_curve, w.lamports);
    if (!quote) {
      eprint("Quote failed ({}). Is this a live PumpFun mint on mainnet?\n",
             error_name(quote.error()));
      return stop(Error::CommandFailed);
    }
    if (auto refused = refuse_zero_quote(quote->tokens_out); !refused) {
      return stop(refused.error());
    }
    r.quote = *quote;
  }
  // The mint's owner is its token program (Token or Token-2022); every token account of the trade
  // lives under it.
  const auto mint = pump_read_account(session.client, w.mint);
  if (!mint) {
    stderr_write("Failed to read mint account.\n");
    return stop(Error::CommandFailed);
  }
  keys.token_program = mint->owner;
  auto associated = derive_ata(keys.bonding_curve, w.mint, keys.token_program);
  if (!associated) return stop(associated.error());
  keys.associated_bonding_curve = *associated;
  auto user_tokens = derive_ata(keys.user, w.mint, keys.token_program);
  if (!user_tokens) return stop(user_tokens.error());
  keys.user_token_account = *user_tokens;

  if (side.buy) {
    const auto global = pump_read_account(session.client, kPumpGlobalAccount);
    if (!global) {
      stderr_write("Failed to read pump global account.\n");
      return stop(Error::CommandFailed);
    }
    if (global->data.size() < kGlobalMinSize) {
      stderr_write("pump global account too small.\n");
      return stop(Error::CommandFailed);
    }
    r.default_fee_recipient = ByteReader(global->data).pubkey(kGlobalFeeRecipientAt);
    return r;
  }
  const auto token_account = pump_read_account(session.client, keys.user_token_account);
  if (!token_account) {
    stderr_write("No token account — nothing to sell.\n");
    return std::nullopt;
  }
  const uint64_t balance = pump_token_amount_of(token_account->data);
  const std::optional<uint64_t> asked = w.options.number("--amount");
  r.amount = asked ? std::min(*asked, balance) : balance;
  if (r.amount == 0) {
    stderr_write("Token balance is 0 — nothing to sell.\n");
    return std::nullopt;
  }
  r.default_fee_recipient = kPumpDefaultFeeRecipient;
  r.close = !asked.has_value();
  return r;
}

// A buy's accounts after its creator vault (none without one).
Result<std::optional<PumpBuyVault>> buy_vault(const FeeKeys& k, const PumpTradeKeys& keys) {
  if (!k.cv && !k.creator) return std::optional<PumpBuyVault>();
  Pubkey creator_vault;
  if (k.cv) {
    creator_vault = *k.cv;
  } else {
    auto derived = pump_creator_vault(*k.creator);
    if (!derived) return fail(derived.error());
    creator_vault = *derived;
  }
  auto accumulator = pump_user_volume_accumulator(keys.user);
  if (!accumulator) return fail(accumulator.error());
  Pubkey v2;
  if (k.fee_a) {
    v2 = *k.fee_a;
  } else {
    auto derived = pump_bonding_curve_v2(keys.mint);
    if (!derived) return fail(derived.error());
    v2 = *derived;
  }
  if (!k.fee_b) {
    stderr_write(
        "WARN: no buyback_fee_recipient — modern pump buy needs account[17] (else 6062). Pass "
        "--f17 or --tuple.\n");
  }
  return std::optional<PumpBuyVault>(PumpBuyVault{.creator_vault = creator_vault,
                                                  .user_volume_accumulator = *accumulator,
                                                  .bonding_curve_v2 = v2,
                                                  .f17 = k.fee_b});
}

// A sell's accounts: a recent seller's live vector with the user in the seller's place when the
// tuple has one of this mint's curve, else the fixed list of 17.
Result<PumpAccountList> sell_accounts(const FeeTexts& t, const FeeKeys& k,
                                      const PumpTradeKeys& keys) {
  if (!t.tuple.seller.empty() && !t.tuple.sell_accounts.empty()) {
    const auto seller_key = pubkey_from_base58(t.tuple.seller);
    PumpLiveVector live{.seller = seller_key ? *seller_key : keys.user,
                        .accounts = t.tuple.sell_accounts,
                        .writable = t.tuple.sell_writable};
    const auto theirs = pump_user_volume_accumulator(live.seller);
    const auto ours = pump_user_volume_accumulator(keys.user);
    if (theirs && ours) live.volume_accumulators = std::pair(*theirs, *ours);
    auto built = pump_live_sell_accounts(keys, live);
    if (!built) {
      stderr_write("sell: bad account in live vector\n");
      return fail(Error::InvalidArgument);
    }
    // A vector of another mint would sell against the wrong curve: checked, never trusted.
    if (pump_live_vector_matches(*built, keys)) return std::move(*built);
    stderr_write(
        "sell: the live vector is not this mint's curve (accounts 2-4); using the 17-account "
        "list\n");
  }
  return pump_sell_accounts(keys, *k.cv, *k.fee_a, *k.fee_b);
}

// The first fee recipient the caller names, else the side's default. The candidate search puts
// its own at account 1; this one is what a direct sell tries first.
Pubkey first_fee_recipient(std::string_view fee, const Pubkey& fallback) {
  const auto first = pubkey_from_base58(trim(fee.substr(0, fee.find(',')), " "));
  return first ? *first : fallback;
}

// The least SOL a sell of `amount` tokens accepts, on either route: 95% of what the curve pays for
// them now, so that a sandwich cannot take the sale, and at least 1 lamport. No quote, or a quote
// of 0 (a drained curve, a dust amount, which would sell for nothing), is refused after its line.
Result<uint64_t> pump_sell_floor(const RpcClient& client, const Pubkey& curve, uint64_t amount) {
  const auto quoted = pump_curve_quote(client, curve, amount);
  if (!quoted) {
    stderr_write("sell: no quote for this curve — refusing a sell with no minimum SOL out.\n");
    return fail(Error::CommandFailed);
  }
  if (auto refused = refuse_zero_quote(*quoted); !refused) return fail(refused.error());
  return protected_min_out(*quoted,
                           static_cast<uint64_t>(u128{*quoted} * kSellMinOutPercent / 100));
}

// Words, fee accounts, session, reads, accounts and program, preview, then the candidate search
// that sends: nothing is signed before every word and fee account is judged. A sell's send that
// ends with its outcome unknown leaves its transaction in `open`, when given.
CommandResult pump_trade(const Context& ctx, Args words, const TradeSide& side,
                         SentRecord record = nullptr) {
  const auto w = trade_words(words, side);
  if (!w) return w.error();
  if (!*w) return {};
  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  const auto texts = fee_texts(ctx.settings(), **w, side);
  if (!texts) return texts.error();
  const auto fee_keys_given = fee_keys(*texts, **w, side);
  if (!fee_keys_given) return fail(fee_keys_given.error());
  auto session = pump_open_session(ctx, (*w)->options.value(kKeypairOrKOption.name), false);
  if (!session) return session.error();

  auto reads = read_trade(*session, **w, side);
  if (!reads) return reads.error();
  if (!*reads) return {};
  TradeReads& r = **reads;
  r.keys.fee_recipient = first_fee_recipient(texts->fee, r.default_fee_recipient);

  // Build: the account list, and the VM route's program over it.
  PumpAccountList accounts;
  if (side.buy) {
    auto vault = buy_vault(*fee_keys_given, r.keys);
    if (!vault) return fail(vault.error());
    accounts = pump_buy_accounts(r.keys, *vault);
  } else {
    auto sell = sell_accounts(*texts, *fee_keys_given, r.keys);
    if (!sell) return fail(sell.error());
    accounts = std::move(*sell);
  }
  // A sell's floor, on either route: what the curve pays now, nothing signed when that is 0.
  uint64_t min_sol_out = 0;
  if (!side.buy) {
    auto floor = pump_sell_floor(session->client, r.keys.bonding_curve, r.amount);
    if (!floor) return fail(floor.error());
    min_sol_out = *floor;
  }
  const auto data = build_strategy_ix_data(
      side.buy ? pump_vm_buy_program(r.quote, accounts.size())
               : pump_vm_sell_program(r.amount, min_sol_out, accounts.size()));
  if (!data) return fail(Error::BytecodeTooLarge);

  // Preview, then the route: a buy goes directly with --direct, a sell whenever the tuple names a
  // seller; everything else through the protocol's program.
  const bool send = (*w)->send;
  const std::string mint_text = to_base58(r.keys.mint);
  if (side.buy) {
    Instruction create;
    build_ata_create_idempotent_ix(create, r.keys.user, r.keys.user, r.keys.mint,
                                   r.keys.token_program);
    eprint("=== PumpFun BUY {} ===  {} SOL -> ~{} tokens  mode: {}\n", mint_text,
           sol_text((*w)->lamports, 4), format_decimal_amount_places(r.quote.min_tokens, 6, 2),
           mode_text(send));
    const std::vector<std::string> candidates = pump_fee_candidates(session->client, texts->fee);
    if ((*w)->options.has("--direct")) {
      return direct_buy(*session, accounts, create, r.quote, candidates, send, record);
    }
    return vm_route(*session, accounts, *data, create, std::nullopt, candidates, send, record);
  }
  eprint(
      "=== PumpFun SELL {} ===  {} raw tokens  min out {} SOL ({}% of the curve quote)  mode: {}\n",
      mint_text, r.amount, sol_text(min_sol_out, 9), kSellMinOutPercent, mode_text(send));
  const std::vector<std::string> candidates = pump_fee_candidates(session->client, texts->fee);
  if (texts->tuple.seller.empty()) {
    // A sell of the whole balance closes the token account on this route too, so that its rent
    // comes back.
    std::optional<Instruction> close;
    if (r.close) {
      build_token_close_account_ix(close.emplace(), r.keys.user_token_account, r.keys.user,
                                   r.keys.user, r.keys.token_program);
    }
    return vm_route(*session, accounts, *data, std::nullopt, close, candidates, send, record);
  }
  return direct_sell(*session, accounts, r.keys, r.amount, min_sol_out, r.close, candidates, send,
                     record);
}

}  // namespace

Result<std::optional<uint64_t>> pump_sol_amount(std::string_view text) {
  if (text.starts_with('-') && parse_decimal_amount(text.substr(1), kSolDecimals)) {
    return std::optional<uint64_t>();
  }
  auto lamports = parse_decimal_amount(text, kSolDecimals);
  if (!lamports) {
    print_invalid_sol_amount(text);
    return fail(Error::InvalidAmount);
  }
  if (*lamports == 0) return std::optional<uint64_t>();
  return std::optional<uint64_t>(*lamports);
}

Result<std::optional<Pubkey>> pump_key_option(std::optional<std::string_view> text,
                                              std::string_view name) {
  if (!text) return std::optional<Pubkey>();
  auto key = pubkey_from_base58(*text);
  if (!key) {
    eprint("Invalid {} address.\n", name);
    return fail(Error::InvalidArgument);
  }
  return std::optional<Pubkey>(*key);
}

std::expected<Keypair, CommandResult> pump_signer(std::optional<std::string_view> keypair_arg,
                                                  const Config& config) {
  const SendFlags flags{.keypair_path = keypair_arg};
  // No keypair named is no failure: there is nothing to trade with, and the line says how to
  // name one.
  auto path = named_signer_path(flags, config, kPumpSignerWording);
  if (!path) return std::unexpected(CommandResult{});
  auto keypair = load_signer_file(*path, kPumpSignerWording);
  if (!keypair) return std::unexpected(CommandResult(fail(keypair.error())));
  return std::move(*keypair);
}

std::expected<SendSession, CommandResult> pump_open_session(
    const Context& ctx, std::optional<std::string_view> keypair_arg, bool simulate) {
  const Result<Config>& config = ctx.config();
  if (!config) return std::unexpected(CommandResult(fail(config.error())));
  const SendFlags flags{
      .keypair_path = keypair_arg, .priority_fee = kPumpPriorityFee, .dry_run = simulate};
  // As pump_signer: no keypair named ends the command quietly, after the line that says so.
  if (!named_signer_path(flags, *config, kPumpSignerWording)) {
    return std::unexpected(CommandResult{});
  }
  auto session = open_send_session(ctx, flags, kPumpSignerWording);
  if (!session) return std::unexpected(CommandResult(fail(session.error())));
  return std::move(*session);
}

CommandResult pump_quote(const Context& ctx, Args words) {
  const auto opening =
      address_and_sol(words, "Usage: vmr pump quote <bonding_curve_addr> <sol_amount>\n",
                      "Error: invalid bonding_curve address: ");
  if (!opening) return opening.error();
  if (!*opening) return {};
  const Pubkey curve = (*opening)->address;
  const uint64_t lamports = (*opening)->lamports;
  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  auto quote = pump_quote_buy(ctx.rpc_client(*config), curve, lamports);
  if (!quote) {
    eprint("Quote failed: {}\n", error_name(quote.error()));
    // A node that could not be asked is a network failure; a curve that cannot quote is not.
    return fail(is_network_error(quote.error()) ? quote.error() : Error::CommandFailed);
  }
  stderr_write(fmt::format(
      "=== PumpFun bonding-curve quote ===\n"
      "  virtual reserves: {} tokens / {} lamports\n"
      "  SOL in          : {} SOL ({} lamports)\n"
      "  tokens out      : {} raw (~{} @ 6 decimals)\n"
      "  pump buy args   : amount={}  max_sol_cost={}\n",
      quote->virtual_token_reserves, quote->virtual_sol_reserves, sol_text(lamports, 6), lamports,
      quote->min_tokens, format_decimal_amount_places(quote->min_tokens, 6, 4), quote->min_tokens,
      quote->max_sol_cost));
  return {};
}

CommandResult pump_buy(const Context& ctx, Args words) { return pump_trade(ctx, words, kBuySide); }

CommandResult pump_sell(const Context& ctx, Args words) {
  return pump_trade(ctx, words, kSellSide);
}

CommandResult pump_buy_recording(const Context& ctx, Args words, std::optional<PumpSent>& sent) {
  return pump_trade(ctx, words, kBuySide, &sent);
}

CommandResult pump_sell_recording(const Context& ctx, Args words, std::optional<PumpSent>& sent) {
  return pump_trade(ctx, words, kSellSide, &sent);
}

}  // namespace vmr
