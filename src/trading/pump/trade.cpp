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
#include "core/std_instructions.hpp"
#include "core/strings.hpp"
#include "trading/pump/accounts.hpp"
#include "trading/pump/commands.hpp"
#include "trading/pump/feed.hpp"
#include "trading/pump/instructions.hpp"

namespace vmr {
namespace {

constexpr uint8_t kSolDecimals = 9;
constexpr size_t kLogLinesShown = 4;
// A direct sell asks for at least this share of the curve's quote, the margin a buy allows.
constexpr uint64_t kSellMinOutPercent = 95;

constexpr std::string_view kNoKeypairConfigured =
    "No keypair configured (set VELMOR_KEYPAIR or -k).\n";
constexpr SignerWording kPumpSignerWording{
    .no_keypair = kNoKeypairConfigured,
    .load_failed = "Failed to load keypair: {error}\n",
    .load_failed_result = Error::CommandFailed,
};

constexpr OptionSpec kBuyOptions[] = {
    {"--send", OptionKind::Flag},     {"--direct", OptionKind::Flag},
    {"--tuple", OptionKind::Flag},    {"--no-tuple", OptionKind::Flag},
    {"--fee", OptionKind::Value},     {"--cv", OptionKind::Value},
    {"--creator", OptionKind::Value}, {"--f16", OptionKind::Value},
    {"--f17", OptionKind::Value},     kKeypairOrKOption,
};
constexpr OptionSpec kSellOptions[] = {
    {"--send", OptionKind::Flag},
    {"--tuple", OptionKind::Flag},
    {"--cv", OptionKind::Value},
    {"--fee", OptionKind::Value},
    {"--f14", OptionKind::Value},
    {"--f15", OptionKind::Value},
    {"--amount", OptionKind::StrictNumber},
    kKeypairOrKOption,
};

// ---- Small pieces shared by buy and sell.

std::string_view mode_text(bool send) { return send ? "SEND" : "SIMULATE"; }

std::string_view fee_prefix(std::string_view candidate) { return candidate.substr(0, 8); }

// An option's value, else the tuple's field when that is not empty.
std::optional<std::string> option_or(const ScannedOptions& scanned, std::string_view name,
                                     const std::string& from_tuple) {
  if (auto value = scanned.value(name)) return std::string(*value);
  if (!from_tuple.empty()) return from_tuple;
  return std::nullopt;
}

// A key option's text decoded; an undecodable one is refused with "Invalid <name> address.".
Result<std::optional<Pubkey>> key_option(const std::optional<std::string>& text,
                                         std::string_view name) {
  if (!text) return std::optional<Pubkey>();
  auto key = pubkey_from_base58(*text);
  if (!key) {
    stderr_write(fmt::format("Invalid {} address.\n", name));
    return fail(Error::InvalidArgument);
  }
  return std::optional<Pubkey>(*key);
}

// The SOL amount in lamports; nothing for an amount that is not positive (the command then ends
// quietly). Text that is no amount (also nan, inf, past u64 lamports) is refused.
Result<std::optional<uint64_t>> sol_amount(std::string_view text) {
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
    stderr_write(std::string(invalid_address) + sanitize_outside_text(words[0]) + "\n");
    return std::unexpected(CommandResult(fail(Error::InvalidAddress)));
  }
  auto lamports = sol_amount(words[1]);
  if (!lamports) return std::unexpected(CommandResult(fail(lamports.error())));
  if (!*lamports) return std::optional<AddressAndSol>();
  return AddressAndSol{*address, **lamports};
}

std::expected<Keypair, CommandResult> trade_signer(const ScannedOptions& scanned,
                                                   const Config& config) {
  return pump_signer(scanned.value(kKeypairOrKOption.name), config);
}

// A candidate's key, when it is one to try: trimmed of spaces, at least 32 characters, decodable.
std::optional<Pubkey> candidate_key(std::string_view candidate) {
  const std::string_view text = trim(candidate, " ");
  if (text.size() < kPumpMinCandidateText) return std::nullopt;
  auto key = pubkey_from_base58(text);
  if (!key) return std::nullopt;
  return *key;
}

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
    stderr_write("     log: " + sanitize_outside_text(result.logs[i]) + "\n");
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

CommandResult send_for_real(const SendSession& session, std::span<const Instruction> list) {
  return report_send(session, send_in_session(session, list, kPumpComputeUnits));
}

// The keys of a trade that derive from the mint and the user.
struct TradeContext {
  Config config;
  RpcClient client;
  Pubkey mint;
  Pubkey curve;
  Pubkey token_program;
  Pubkey associated_curve;
};

// Reads the mint for its token program and derives the associated bonding curve. Failure:
// "Failed to read mint account.", CommandFailed.
Result<void> read_mint(TradeContext& t) {
  const auto mint = pump_read_account(t.client, t.mint);
  if (!mint) {
    stderr_write("Failed to read mint account.\n");
    return fail(Error::CommandFailed);
  }
  t.token_program = mint->owner;
  auto associated = derive_ata(t.curve, t.mint, t.token_program);
  if (!associated) return fail(associated.error());
  t.associated_curve = *associated;
  return {};
}

SendSession open_trade_session(const Config& config, Keypair signer) {
  const SendFlags flags{.priority_fee = kPumpPriorityFee};
  return SendSession{config, std::move(signer), rpc_client_for(config), flags};
}

void print_tuple_line(const PumpFeeTuple& tuple) {
  const auto shown = [](const std::string& field) {
    return field.empty() ? std::string("-") : sanitize_outside_text(field);
  };
  stderr_write(fmt::format("tuple: cv={} f16={} f17={} fee={}\n", shown(tuple.creator_vault),
                           shown(tuple.fee_pda16), shown(tuple.fee_pda17),
                           shown(tuple.fee_recipients)));
}

// ---- buy

struct BuyRoute {
  bool send = false;
  bool direct = false;
};

CommandResult direct_buy(const SendSession& session, PumpAccountList accounts,
                         const Instruction& create, const PumpCurveQuote& quote,
                         std::span<const std::string> candidates, bool send) {
  stderr_write("(direct pump buy — bypassing Tarsk, sets pump per-user state like a normal buy)\n");
  const auto build = [&](const PumpAccountList& list) {
    std::vector<Instruction> ixs{create, Instruction{}};
    build_pump_direct_buy_ix(ixs[1], list, quote.min_tokens, quote.max_sol_cost);
    return ixs;
  };
  const auto finish = [&](const std::vector<Instruction>& ixs) {
    return send_for_real(session, ixs);
  };
  return search_then(session, accounts, candidates,
                     {.cu_line = false,
                      .none = "No authorized fee in candidate set (direct buy).\n",
                      .ok_head = "DIRECT BUY SIM OK",
                      .ok_tail = "Add --send."},
                     send, build, finish);
}

}  // namespace

std::expected<Keypair, CommandResult> pump_signer(std::optional<std::string_view> keypair_arg,
                                                  const Config& config) {
  std::optional<std::string_view> path = keypair_arg;
  if (!path && config.keypair_path) path = *config.keypair_path;
  if (!path) {
    stderr_write(kNoKeypairConfigured);
    return std::unexpected(CommandResult{});
  }
  auto keypair = load_signer_file(*path, kPumpSignerWording);
  if (!keypair) return std::unexpected(CommandResult(fail(keypair.error())));
  return std::move(*keypair);
}

CommandResult pump_try_fee_candidates(const SendSession& session, PumpAccountList accounts,
                                      const StrategyIxData& data,
                                      const std::optional<Instruction>& pre,
                                      std::span<const std::string> candidates, bool send) {
  const auto build = [&](const PumpAccountList& list) {
    std::vector<Instruction> ixs;
    if (pre) ixs.push_back(*pre);
    build_pump_vm_ix(ixs.emplace_back(), session.program_id(), list, data);
    return ixs;
  };
  const auto finish = [&](const std::vector<Instruction>& ixs) {
    return send_for_real(session, ixs);
  };
  return search_then(
      session, accounts, candidates,
      {.cu_line = true,
       .none = "No authorized fee_recipient in the candidate set (all rotated out?). Retry.\n",
       .ok_head = "SIM OK",
       .ok_tail = "Add --send to broadcast."},
      send, build, finish);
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
  auto quote = pump_quote_buy(rpc_client_for(*config), curve, lamports);
  if (!quote) {
    eprint("Quote failed: {}\n", error_name(quote.error()));
    // A node that could not be asked is a network failure; a curve that cannot quote is not.
    return fail(is_network_error(quote.error()) ? quote.error() : Error::CommandFailed);
  }
  stderr_write(
      fmt::format("=== PumpFun bonding-curve quote ===\n"
                  "  virtual reserves: {} tokens / {} lamports\n"
                  "  SOL in          : {} SOL ({} lamports)\n"
                  "  tokens out      : {} raw (~{} @ 6 decimals)\n"
                  "  pump buy args   : amount={}  max_sol_cost={}\n",
                  quote->virtual_token_reserves, quote->virtual_sol_reserves,
                  format_decimal_amount_places(lamports, kSolDecimals, 6), lamports,
                  quote->min_tokens, format_decimal_amount_places(quote->min_tokens, 6, 4),
                  quote->min_tokens, quote->max_sol_cost));
  return {};
}

CommandResult pump_buy(const Context& ctx, Args words) {
  const auto opening = address_and_sol(words,
                                       "Usage: vmr pump buy <mint> <sol> [--send]\n"
                                       "  (default is SIMULATE; --send broadcasts real SOL on "
                                       "mainnet)\n",
                                       "Error: invalid mint: ");
  if (!opening) return opening.error();
  if (!*opening) return {};
  const Pubkey mint = (*opening)->address;
  const uint64_t lamports = (*opening)->lamports;
  auto scanned = scan_send_options(words, 2, kBuyOptions, {"vmr pump buy"});
  if (!scanned) return fail(scanned.error());
  const BuyRoute route{.send = scanned->has("--send"), .direct = scanned->has("--direct")};
  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());

  PumpFeeTuple tuple;
  if (!scanned->has("--no-tuple")) {
    auto fetched = pump_fetch_fee_tuple(to_base58(mint), false);
    if (fetched) {
      tuple = std::move(*fetched);
    } else {
      eprint("tuple fetch failed ({}); deriving bcv2, need --f17 buyback if the buy fails.\n",
             error_name(fetched.error()));
    }
    print_tuple_line(tuple);
  }
  const auto cv_text = option_or(*scanned, "--cv", tuple.creator_vault);
  const auto f16_text = option_or(*scanned, "--f16", tuple.fee_pda16);
  const auto f17_text = option_or(*scanned, "--f17", tuple.fee_pda17);
  const std::string fee_text =
      option_or(*scanned, "--fee", tuple.fee_recipients).value_or(std::string());

  TradeContext t{.config = *config, .client = rpc_client_for(*config), .mint = mint};
  auto curve = pump_bonding_curve(mint);
  if (!curve) return fail(curve.error());
  t.curve = *curve;
  auto quote = pump_quote_buy(t.client, t.curve, lamports);
  if (!quote) {
    eprint("Quote failed ({}). Is this a live PumpFun mint on mainnet?\n",
           error_name(quote.error()));
    return fail(Error::CommandFailed);
  }
  if (auto read = read_mint(t); !read) return read;
  auto signer = trade_signer(*scanned, t.config);
  if (!signer) return signer.error();
  const Pubkey user = signer->public_key;
  auto user_tokens = derive_ata(user, t.mint, t.token_program);
  if (!user_tokens) return fail(user_tokens.error());

  const auto global = pump_read_account(t.client, kPumpGlobalAccount);
  if (!global) {
    stderr_write("Failed to read pump global account.\n");
    return fail(Error::CommandFailed);
  }
  if (global->data.size() < kGlobalMinSize) {
    stderr_write("pump global account too small.\n");
    return fail(Error::CommandFailed);
  }
  PumpTradeKeys keys{.mint = t.mint,
                     .bonding_curve = t.curve,
                     .associated_bonding_curve = t.associated_curve,
                     .user_token_account = *user_tokens,
                     .user = user,
                     .token_program = t.token_program};
  const auto fee_key = pubkey_from_base58(fee_text);
  keys.fee_recipient = fee_key ? *fee_key : ByteReader(global->data).pubkey(kGlobalFeeRecipientAt);

  auto cv = key_option(cv_text, "--cv");
  if (!cv) return fail(cv.error());
  auto creator_text = scanned->value("--creator");
  auto creator = key_option(
      creator_text ? std::optional<std::string>(*creator_text) : std::optional<std::string>(),
      "--creator");
  if (!creator) return fail(creator.error());
  std::optional<Pubkey> creator_vault = *cv;
  if (!creator_vault && *creator) {
    auto derived = pump_creator_vault(**creator);
    if (!derived) return fail(derived.error());
    creator_vault = *derived;
  }
  std::optional<PumpBuyVault> vault;
  if (creator_vault) {
    auto f16 = key_option(f16_text, "--f16");
    if (!f16) return fail(f16.error());
    auto f17 = key_option(f17_text, "--f17");
    if (!f17) return fail(f17.error());
    auto accumulator = pump_user_volume_accumulator(user);
    if (!accumulator) return fail(accumulator.error());
    Pubkey v2;
    if (*f16) {
      v2 = **f16;
    } else {
      auto derived = pump_bonding_curve_v2(t.mint);
      if (!derived) return fail(derived.error());
      v2 = *derived;
    }
    if (!*f17) {
      stderr_write(
          "WARN: no buyback_fee_recipient — modern pump buy needs account[17] (else 6062). Pass "
          "--f17 or --tuple.\n");
    }
    vault = PumpBuyVault{.creator_vault = *creator_vault,
                         .user_volume_accumulator = *accumulator,
                         .bonding_curve_v2 = v2,
                         .f17 = *f17};
  }
  const PumpAccountList accounts = pump_buy_accounts(keys, vault);
  const auto data = build_strategy_ix_data(pump_vm_buy_program(*quote, accounts.size()));
  if (!data) return fail(Error::BytecodeTooLarge);
  Instruction create;
  build_ata_create_idempotent_ix(create, user, user, t.mint, t.token_program);

  eprint("=== PumpFun BUY {} ===  {} SOL -> ~{} tokens  mode: {}\n", to_base58(t.mint),
         format_decimal_amount_places(lamports, kSolDecimals, 4),
         format_decimal_amount_places(quote->min_tokens, 6, 2), mode_text(route.send));
  const std::vector<std::string> candidates = pump_fee_candidates(t.client, fee_text);
  const SendSession session = open_trade_session(t.config, std::move(*signer));
  if (route.direct) {
    return direct_buy(session, accounts, create, *quote, candidates, route.send);
  }
  return pump_try_fee_candidates(session, accounts, *data, create, candidates, route.send);
}

namespace {

// The direct sell once its instructions are known: the list as built first, then the candidates.
CommandResult direct_sell(const SendSession& session, PumpAccountList accounts,
                          const PumpTradeKeys& keys, uint64_t amount, uint64_t min_sol_out,
                          bool close, std::span<const std::string> candidates, bool send) {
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
    print_send_result(result, session.config.network);
    if (result.tag == SendResult::Tag::sent && !result.confirmed &&
        wait_token_account_emptied(session.client, keys.user_token_account)) {
      stderr_write(
          "  reconciled: sell LANDED on-chain (ATA emptied/closed) despite confirm timeout\n");
      return {};
    }
    if (auto error = send_result_to_error(result)) return fail(*error);
    return {};
  };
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

}  // namespace

CommandResult pump_sell(const Context& ctx, Args words) {
  if (words.empty()) {
    stderr_write(
        "Usage: vmr pump sell <mint> --cv <cv> --fee <fee> --f14 <a> --f15 <b> [--send]\n");
    return fail(Error::MissingArgument);
  }
  auto mint = pubkey_from_base58(words[0]);
  if (!mint) {
    stderr_write("Invalid mint.\n");
    return fail(Error::InvalidAddress);
  }
  auto scanned = scan_send_options(words, 1, kSellOptions, {"vmr pump sell"});
  if (!scanned) return fail(scanned.error());
  const bool send = scanned->has("--send");

  PumpFeeTuple tuple;
  if (scanned->has("--tuple")) {
    auto fetched = pump_fetch_fee_tuple(to_base58(*mint), true);
    if (!fetched) {
      eprint("--tuple fetch failed ({}); pass --cv/--f14/--f15 manually.\n",
             error_name(fetched.error()));
      return fail(Error::RpcError);
    }
    tuple = std::move(*fetched);
  }
  const auto cv_text = option_or(*scanned, "--cv", tuple.creator_vault);
  const auto f14_text = option_or(*scanned, "--f14", tuple.fee_pda16);
  const auto f15_text = option_or(*scanned, "--f15", tuple.fee_pda17);
  const std::string fee_text =
      option_or(*scanned, "--fee", tuple.fee_recipients).value_or(std::string());
  if (!cv_text || !f14_text || !f15_text) {
    stderr_write(
        "sell needs --cv --f14 --f15 (or --tuple to auto-fetch). --fee optional (auto-tries the "
        "set).\n");
    return fail(Error::MissingArgument);
  }

  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  TradeContext t{.config = *config, .client = rpc_client_for(*config), .mint = *mint};
  auto curve = pump_bonding_curve(*mint);
  if (!curve) return fail(curve.error());
  t.curve = *curve;
  if (auto read = read_mint(t); !read) return read;
  auto signer = trade_signer(*scanned, t.config);
  if (!signer) return signer.error();
  const Pubkey user = signer->public_key;
  auto user_tokens = derive_ata(user, t.mint, t.token_program);
  if (!user_tokens) return fail(user_tokens.error());

  const auto token_account = pump_read_account(t.client, *user_tokens);
  if (!token_account) {
    stderr_write("No token account — nothing to sell.\n");
    return {};
  }
  const uint64_t balance = token_account->data.size() >= kTokenAmountAt + 8
                               ? ByteReader(token_account->data).u64(kTokenAmountAt)
                               : 0;
  const std::optional<uint64_t> asked = scanned->number("--amount");
  const uint64_t amount = asked && *asked != 0 ? std::min(*asked, balance) : balance;
  if (amount == 0) {
    stderr_write("Token balance is 0 — nothing to sell.\n");
    return {};
  }

  PumpTradeKeys keys{.mint = t.mint,
                     .bonding_curve = t.curve,
                     .associated_bonding_curve = t.associated_curve,
                     .user_token_account = *user_tokens,
                     .user = user,
                     .token_program = t.token_program};
  const auto first_fee = pubkey_from_base58(trim(fee_text.substr(0, fee_text.find(',')), " "));
  keys.fee_recipient = first_fee ? *first_fee : kPumpDefaultFeeRecipient;
  auto cv = key_option(cv_text, "--cv");
  if (!cv) return fail(cv.error());
  auto f14 = key_option(f14_text, "--f14");
  if (!f14) return fail(f14.error());
  auto f15 = key_option(f15_text, "--f15");
  if (!f15) return fail(f15.error());

  PumpAccountList accounts;
  const bool seller = !tuple.seller.empty();
  if (seller && !tuple.sell_accounts.empty()) {
    const auto seller_key = pubkey_from_base58(tuple.seller);
    PumpLiveVector live{.seller = seller_key ? *seller_key : user,
                        .accounts = tuple.sell_accounts,
                        .writable = tuple.sell_writable};
    const auto theirs = pump_user_volume_accumulator(live.seller);
    const auto ours = pump_user_volume_accumulator(user);
    if (theirs && ours) live.volume_accumulators = std::pair(*theirs, *ours);
    auto built = pump_live_sell_accounts(keys, live);
    if (!built) {
      stderr_write("sell: bad account in live vector\n");
      return fail(Error::InvalidArgument);
    }
    if (pump_live_vector_matches(*built, keys)) {
      accounts = std::move(*built);
    } else {
      stderr_write(
          "sell: the live vector is not this mint's curve (accounts 2-4); using the 17-account "
          "list\n");
    }
  }
  if (accounts.empty()) accounts = pump_sell_accounts(keys, **cv, **f14, **f15);

  const auto data = build_strategy_ix_data(pump_vm_sell_program(amount, accounts.size()));
  if (!data) return fail(Error::BytecodeTooLarge);
  eprint("=== PumpFun SELL {} ===  {} raw tokens  mode: {}\n", to_base58(t.mint), amount,
         mode_text(send));
  const std::vector<std::string> candidates = pump_fee_candidates(t.client, fee_text);
  const SendSession session = open_trade_session(t.config, std::move(*signer));
  if (!seller) {
    return pump_try_fee_candidates(session, accounts, *data, std::nullopt, candidates, send);
  }
  const auto quoted = pump_curve_quote(t.client, t.curve, amount);
  if (!quoted) {
    stderr_write("sell: no quote for this curve — refusing a sell with no minimum SOL out.\n");
    return fail(Error::CommandFailed);
  }
  const uint64_t min_sol_out = static_cast<uint64_t>(u128{*quoted} * kSellMinOutPercent / 100);
  return direct_sell(session, accounts, keys, amount, min_sol_out, !asked.has_value(), candidates,
                     send);
}

}  // namespace vmr
