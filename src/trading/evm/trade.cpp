// `vmr rh buy` and `vmr rh sell`: trades on a coin's bonding curve. A buy approves the launchpad
// to take the USDG first; --dry-run only asks the node for gas estimates.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "core/args.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "trading/evm/args.hpp"
#include "trading/evm/commands.hpp"
#include "trading/evm/rpc.hpp"

namespace vmr::evm {
namespace {

constexpr uint64_t kApproveGasLimit = 120000;
constexpr uint64_t kTradeGasLimit = 600000;

constexpr OptionSpec kMinOutOption{"--min-out", OptionKind::Value};
constexpr OptionSpec kTradeOptions[] = {kMinOutOption, kDecimalsOption, kRpcOption, kKeyEnvOption,
                                        kDryRunOption};

struct Side {
  bool is_buy;
  std::string_view word;   // "buy" / "sell"
  std::string_view unit;   // of the amount typed
  std::string_view label;  // of the trade's step
};
constexpr Side kBuy{true, "buy", "USDG", "2/2"};
constexpr Side kSell{false, "sell", "tokens", "1/1"};

// What was typed and what it means in base units.
struct Trade {
  const Side& side;
  std::string_view vp_id_text;
  VpId vp_id;
  std::string_view amount_text;
  u128 amount;
  u128 min_out;
  std::string url;
  std::optional<std::string_view> key_env;
  bool dry_run;
};

// The coin's decimals: --decimals, else what the launchpad says, else 18.
Result<uint8_t> trade_decimals(const Settings& settings, const ScannedOptions& scanned,
                               std::string_view url, const VpId& vp_id) {
  if (auto text = scanned.value(kDecimalsOption.name)) return parse_decimals_option(*text);
  // Quietly: a launchpad setting that is no address is refused where the trade needs it.
  if (auto launchpad = parse_evm_address(settings.value(Setting::RhLaunchpadAddress))) {
    return launchpad_token_decimals(settings, url, evm_address_text(*launchpad), vp_id)
        .value_or(kDefaultTokenDecimals);
  }
  return kDefaultTokenDecimals;
}

// The amount typed, in base units of `decimals`. A trade of nothing is refused here, before
// anything is estimated or signed: 0, or less than one base unit, would approve and trade nothing
// while paying for both.
Result<u128> trade_amount(std::string_view text, uint8_t decimals, const Side& side) {
  auto amount = parse_decimal_amount(text, decimals);
  if (!amount) {
    eprint("bad amount — use a decimal (e.g. `5` = 5 {}, `0.5`, `1.25`).\n", side.unit);
    return fail(Error::InvalidArgument);
  }
  if (*amount == 0) {
    stderr_write("amount is 0 in base units: nothing to trade\n");
    return fail(Error::InvalidArgument);
  }
  return *amount;
}

// The words: the coin, the options, the amount and the least the trade accepts in return, each in
// the base units of its own token (which the coin's decimals decide, so the launchpad may be asked
// for them; a buy's amount, in USDG, is judged before that).
Result<Trade> evm_trade_words(const Settings& settings, Args words, const Side& side) {
  if (words.size() < 2) {
    eprint(
        "usage: vmr rh {} <vpId(0x..64hex)> <amount> [--min-out N] [--dry-run] [--rpc url] "
        "[--key-env NAME]\n",
        side.word);
    return fail(Error::InvalidArgument);
  }
  auto vp_id = parse_vp_id(words[0]);
  if (!vp_id) {
    stderr_write(kBadVpIdLine);
    return fail(Error::InvalidArgument);
  }
  const std::string command = fmt::format("vmr rh {}", side.word);
  auto scanned = scan_rh_options(words, 2, kTradeOptions, command);
  if (!scanned) return fail(scanned.error());
  if (auto text = scanned->value(kDecimalsOption.name)) {
    if (auto given = parse_decimals_option(*text); !given) return fail(given.error());
  }
  std::string url = rh_rpc_url(settings, *scanned);

  // A buy pays USDG for tokens, a sell the reverse.
  std::optional<u128> amount;
  if (side.is_buy) {
    auto usdg = trade_amount(words[1], kQuoteDecimals, side);
    if (!usdg) return fail(usdg.error());
    amount = *usdg;
  }
  const auto decimals = trade_decimals(settings, *scanned, url, *vp_id);
  if (!decimals) return fail(decimals.error());
  if (!side.is_buy) {
    auto tokens = trade_amount(words[1], *decimals, side);
    if (!tokens) return fail(tokens.error());
    amount = *tokens;
  }
  const uint8_t min_out_decimals = side.is_buy ? *decimals : kQuoteDecimals;
  u128 min_out = 1;
  if (auto text = scanned->value(kMinOutOption.name)) {
    auto parsed = parse_decimal_amount(*text, min_out_decimals);
    if (!parsed) {
      stderr_write("bad --min-out — use a decimal (e.g. `0.9`).\n");
      return fail(Error::InvalidArgument);
    }
    min_out = *parsed;
    // Worth nothing in base units, a minimum typed as more than 0 would be signed as none at all.
    if (min_out == 0 && !decimal_text_is_zero(*text)) {
      eprint("--min-out {} is below one base unit ({} decimals)\n", shown_word(*text),
             min_out_decimals);
      return fail(Error::InvalidArgument);
    }
    // Digits past the token's decimals would be dropped: the minimum signed would be less than
    // the one typed.
    if (decimal_fraction_length(*text) > min_out_decimals) {
      eprint("--min-out {} has more digits than the token's {} decimals\n",
             escape_control_bytes(*text), min_out_decimals);
      return fail(Error::InvalidArgument);
    }
  }
  return Trade{.side = side,
               .vp_id_text = words[0],
               .vp_id = *vp_id,
               .amount_text = words[1],
               .amount = *amount,
               .min_out = min_out,
               .url = std::move(url),
               .key_env = scanned->value(kKeyEnvOption.name),
               .dry_run = scanned->has(kDryRunOption.name)};
}

// The dry run: gas estimates of the approve (a buy's) and of the trade, nothing signed.
void print_dry_run(const Settings& settings, const Trade& t, const std::string& sender,
                   const EvmAddress& launchpad, const EvmAddress& quote) {
  const std::string amount = u128_decimal_text(t.amount);
  const std::string min_out = u128_decimal_text(t.min_out);
  eprint(
      "== DRY RUN (read-only eth_estimateGas; no signing, no funds spent) ==\nfrom: {}\nvpId: {}  "
      "{} {} (atomic {})  minOut atomic {}\n",
      sender, t.vp_id_text, t.side.word, t.amount_text, amount, min_out);
  if (t.side.is_buy) {
    const auto approve = approve_call_data(launchpad, t.amount);
    if (auto gas = evm_estimate_gas(settings, t.url, sender, evm_address_text(quote),
                                    hex_encode_0x(approve))) {
      eprint("[1/2] approve USDG -> launchpad: estimateGas OK ({} gas)\n", *gas);
    } else {
      stderr_write("[1/2] approve estimate reverted (see above)\n");
    }
  }
  const auto data = trade_call_data(t.side.is_buy, t.vp_id, t.amount, t.min_out);
  if (auto gas = evm_estimate_gas(settings, t.url, sender, evm_address_text(launchpad),
                                  hex_encode_0x(data))) {
    eprint("[{}] {}(vpId, {}, minOut {}): estimateGas OK ({} gas) -- would land\n", t.side.label,
           t.side.word, amount, min_out, *gas);
  } else {
    eprint(
        "[{}] {} estimate reverted -- expected for BUY pre-approve (allowance 0) or SELL with no "
        "token balance; calldata is well-formed\n",
        t.side.label, t.side.word);
  }
  stderr_write(
      "\n== DRY RUN complete. Re-run without --dry-run (funded wallet + RH_PRIVATE_KEY) to "
      "execute. ==\n");
}

// A failed send names its error; an unknown outcome has said so already and is no failure.
CommandResult send_failed(std::string_view what, Error e) {
  if (e != Error::ConfirmationTimeout) eprint("{} failed: {}\n", what, error_name(e));
  return fail(e);
}

// The sends: a buy's approve (to `quote`) first, then the trade at the next nonce. Their receipt
// polls wait on `ctx`'s seams.
CommandResult send_trade(const Context& ctx, const Trade& t, const EvmSigner& signer,
                         const EvmAddress& launchpad, const EvmAddress& quote, uint64_t nonce,
                         uint64_t gas_price) {
  const Settings& settings = ctx.settings();
  uint64_t trade_nonce = nonce;
  if (t.side.is_buy) {
    eprint("[1/2] approving {} USDG (atomic) to the launchpad...\n", u128_decimal_text(t.amount));
    const auto approve = approve_call_data(launchpad, t.amount);
    // Returns only once the approve's receipt has status 1, so the buy never runs on an
    // allowance that is not there.
    auto approved = evm_send_contract_call(settings, t.url, signer.key.bytes,
                                           {.to = quote,
                                            .call_data = approve,
                                            .nonce = nonce,
                                            .gas_price = gas_price,
                                            .gas_limit = kApproveGasLimit},
                                           ctx.seams());
    if (!approved) return send_failed("approve", approved.error());
    eprint("      approve tx: {}\n", *approved);
    trade_nonce = nonce + 1;
  }
  eprint("[{}] sending {}...\n", t.side.label, t.side.word);
  const auto data = trade_call_data(t.side.is_buy, t.vp_id, t.amount, t.min_out);
  auto hash = evm_send_contract_call(settings, t.url, signer.key.bytes,
                                     {.to = launchpad,
                                      .call_data = data,
                                      .nonce = trade_nonce,
                                      .gas_price = gas_price,
                                      .gas_limit = kTradeGasLimit},
                                     ctx.seams());
  if (!hash) return send_failed(t.side.word, hash.error());
  eprint("\n== done ==\n{} tx: {}\ncheck: vmr rh info {}\n", t.side.word, *hash, t.vp_id_text);
  return {};
}

// Words, signer and launchpad, then the dry run's estimates, or the preview and the sends.
CommandResult rh_trade(const Context& ctx, Args words, const Side& side) {
  const Settings& settings = ctx.settings();
  const auto t = evm_trade_words(settings, words, side);
  if (!t) return fail(t.error());
  auto signer = evm_load_signer(settings, t->key_env);
  if (!signer) return fail(signer.error());
  auto launchpad = launchpad_address(settings);
  if (!launchpad) return fail(launchpad.error());
  EvmAddress quote{};  // a buy approves the quote token first
  if (side.is_buy) {
    auto address = quote_token_address(settings);
    if (!address) return fail(address.error());
    quote = *address;
  }
  // An approve or a trade toward an address without a contract would spend gas for nothing.
  if (auto there = evm_require_contract(settings, t->url, *launchpad, kLaunchpadContract); !there) {
    return fail(there.error());
  }
  if (side.is_buy) {
    if (auto there = evm_require_contract(settings, t->url, quote, kQuoteTokenContract); !there) {
      return fail(there.error());
    }
  }

  if (t->dry_run) {
    print_dry_run(settings, *t, signer->address_text, *launchpad, quote);
    return {};
  }

  auto nonce = evm_pending_nonce(settings, t->url, signer->address_text);
  if (!nonce) return fail(nonce.error());
  auto price = evm_gas_price(settings, t->url);
  if (!price) return fail(price.error());
  eprint("from: {}\nlaunchpad: {}\nvpId: {}\n{} {} {}  (atomic {})  minOut atomic {}\n\n",
         signer->address_text, evm_address_text(*launchpad), t->vp_id_text, side.word,
         t->amount_text, side.unit, u128_decimal_text(t->amount), u128_decimal_text(t->min_out));
  return send_trade(ctx, *t, *signer, *launchpad, quote, *nonce, *price);
}

}  // namespace

CommandResult rh_buy(const Context& ctx, Args words) { return rh_trade(ctx, words, kBuy); }
CommandResult rh_sell(const Context& ctx, Args words) { return rh_trade(ctx, words, kSell); }

}  // namespace vmr::evm
