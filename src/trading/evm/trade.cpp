// `vmr rh buy` and `vmr rh sell`: trades on a coin's bonding curve. A buy approves the launchpad
// to take the USDG first; --dry-run only asks the node for gas estimates.
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "trading/evm/args.hpp"
#include "trading/evm/commands.hpp"
#include "trading/evm/rpc.hpp"

namespace vmr::evm {
namespace {

constexpr uint64_t kApproveGasLimit = 120000;
constexpr uint64_t kTradeGasLimit = 600000;

constexpr OptionSpec kMinOutOption{"--min-out", OptionKind::Value};
constexpr OptionSpec kDryRunOption{"--dry-run", OptionKind::Flag};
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
};

void print_dry_run(const Trade& t, std::string_view url, const std::string& sender,
                   const EvmAddress& launchpad, const EvmAddress& quote) {
  const std::string amount = u128_decimal_text(t.amount);
  const std::string min_out = u128_decimal_text(t.min_out);
  eprint(
      "== DRY RUN (read-only eth_estimateGas; no signing, no funds spent) ==\nfrom: {}\nvpId: {}  "
      "{} {} (atomic {})  minOut atomic {}\n",
      sender, t.vp_id_text, t.side.word, t.amount_text, amount, min_out);
  if (t.side.is_buy) {
    const auto approve = approve_call_data(launchpad, t.amount);
    if (auto gas = evm_estimate_gas(url, sender, evm_address_text(quote), hex_encode_0x(approve))) {
      eprint("[1/2] approve USDG -> launchpad: estimateGas OK ({} gas)\n", *gas);
    } else {
      stderr_write("[1/2] approve estimate reverted (see above)\n");
    }
  }
  const auto data = trade_call_data(t.side.is_buy, t.vp_id, t.amount, t.min_out);
  if (auto gas = evm_estimate_gas(url, sender, evm_address_text(launchpad), hex_encode_0x(data))) {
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

CommandResult rh_trade(Args words, const Side& side) {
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
  auto scanned =
      scan_rh_options(words, 2, kTradeOptions,
                      [](std::string_view option, std::string_view value) -> CommandResult {
                        if (option == kDecimalsOption.name && !parse_decimal<uint8_t>(value)) {
                          return fail(Error::InvalidArgument);
                        }
                        return {};
                      });
  if (!scanned) return fail(scanned.error());
  const std::string url = rh_rpc_url(*scanned);

  uint8_t decimals = kDefaultTokenDecimals;
  if (auto text = scanned->value(kDecimalsOption.name)) {
    auto parsed = parse_decimals_option(*text);
    if (!parsed) return fail(parsed.error());
    decimals = *parsed;
  } else if (auto launchpad = launchpad_address()) {
    decimals = launchpad_token_decimals(url, evm_address_text(*launchpad), *vp_id)
                   .value_or(kDefaultTokenDecimals);
  }

  const uint8_t amount_decimals = side.is_buy ? kQuoteDecimals : decimals;
  const uint8_t min_out_decimals = side.is_buy ? decimals : kQuoteDecimals;
  auto amount = parse_decimal_amount(words[1], amount_decimals);
  if (!amount) {
    eprint("bad amount — use a decimal (e.g. `5` = 5 {}, `0.5`, `1.25`).\n", side.unit);
    return fail(Error::InvalidArgument);
  }
  u128 min_out = 1;
  if (auto text = scanned->value(kMinOutOption.name)) {
    auto parsed = parse_decimal_amount(*text, min_out_decimals);
    if (!parsed) {
      stderr_write("bad --min-out — use a decimal (e.g. `0.9`).\n");
      return fail(Error::InvalidArgument);
    }
    min_out = *parsed;
  }
  const Trade trade{side, words[0], *vp_id, words[1], *amount, min_out};

  auto key = evm_load_private_key(scanned->value(kKeyEnvOption.name));
  if (!key) return fail(key.error());
  const auto sender = evm_address_from_key(key->bytes);
  if (!sender) return fail(Error::InvalidKey);
  auto launchpad = launchpad_address();
  if (!launchpad) return fail(launchpad.error());
  const std::string sender_text = evm_address_text(*sender);

  if (scanned->has(kDryRunOption.name)) {
    EvmAddress quote{};  // a buy's approve is estimated against the quote token
    if (side.is_buy) {
      auto address = quote_token_address();
      if (!address) return fail(address.error());
      quote = *address;
    }
    print_dry_run(trade, url, sender_text, *launchpad, quote);
    return {};
  }

  auto nonce = evm_pending_nonce(url, sender_text);
  if (!nonce) return fail(nonce.error());
  auto price = evm_gas_price(url);
  if (!price) return fail(price.error());
  const std::string amount_atomic = u128_decimal_text(trade.amount);
  eprint("from: {}\nlaunchpad: {}\nvpId: {}\n{} {} {}  (atomic {})  minOut atomic {}\n\n",
         sender_text, evm_address_text(*launchpad), trade.vp_id_text, side.word, trade.amount_text,
         side.unit, amount_atomic, u128_decimal_text(trade.min_out));

  uint64_t trade_nonce = *nonce;
  if (side.is_buy) {
    auto quote = quote_token_address();
    if (!quote) return fail(quote.error());
    eprint("[1/2] approving {} USDG (atomic) to the launchpad...\n", amount_atomic);
    const auto approve = approve_call_data(*launchpad, trade.amount);
    // Returns only once the approve's receipt has status 1, so the buy never runs on an
    // allowance that is not there.
    auto approved = evm_send_contract_call(url, key->bytes,
                                           {.to = *quote,
                                            .call_data = approve,
                                            .nonce = *nonce,
                                            .gas_price = *price,
                                            .gas_limit = kApproveGasLimit});
    if (!approved) return send_failed("approve", approved.error());
    eprint("      approve tx: {}\n", *approved);
    trade_nonce = *nonce + 1;
  }

  eprint("[{}] sending {}...\n", side.label, side.word);
  const auto data = trade_call_data(side.is_buy, trade.vp_id, trade.amount, trade.min_out);
  auto hash = evm_send_contract_call(url, key->bytes,
                                     {.to = *launchpad,
                                      .call_data = data,
                                      .nonce = trade_nonce,
                                      .gas_price = *price,
                                      .gas_limit = kTradeGasLimit});
  if (!hash) return send_failed(side.word, hash.error());
  eprint("\n== done ==\n{} tx: {}\ncheck: vmr rh info {}\n", side.word, *hash, trade.vp_id_text);
  return {};
}

}  // namespace

CommandResult rh_buy(const Context&, Args words) { return rh_trade(words, kBuy); }
CommandResult rh_sell(const Context&, Args words) { return rh_trade(words, kSell); }

}  // namespace vmr::evm
