// `vmr pump snipe`: buys one mint and sells it again at a fixed target or stop on the curve's
// price, or when its time is up.
#include "core/args.hpp"
#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/decimal_amount.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "trading/pump/accounts.hpp"
#include "trading/pump/commands.hpp"
#include "trading/pump/ledger.hpp"
#include "trading/pump/ride.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kSnipeOptions[] = {
    {"--send", OptionKind::Flag}, {"--cv", OptionKind::Value},    {"--fee", OptionKind::Value},
    {"--f16", OptionKind::Value}, {"--f17", OptionKind::Value},   pump_whole_value("--target"),
    pump_whole_value("--stop"),   pump_whole_value("--max-secs"),
};
constexpr uint64_t kSnipePollMs = 5000;
constexpr uint64_t kSnipePollSeconds = 5;

}  // namespace

CommandResult pump_snipe(const Context& ctx, Args words) {
  if (words.size() < 2) {
    stderr_write(
        "Usage: vmr pump snipe <mint> <sol> --cv <cv> --fee <fee> --f16 <a> --f17 <b> [--target "
        "50] [--stop 30] [--max-secs 120] [--send]\n");
    return fail(Error::MissingArgument);
  }
  const auto mint = pubkey_from_base58(words[0]);
  if (!mint) return fail(Error::InvalidAddress);
  auto scanned = scan_send_options(words, 2, kSnipeOptions, {"vmr pump snipe"});
  if (!scanned) return fail(scanned.error());
  const auto cv = scanned->value("--cv");
  const auto f16 = scanned->value("--f16");
  const auto f17 = scanned->value("--f17");
  if (!cv || !f16 || !f17) {
    stderr_write("snipe needs --cv --f16 --f17 (--fee optional; auto-tries the authorized set).\n");
    return fail(Error::MissingArgument);
  }
  // The words the buy and the exit's sells carry are judged before anything is read.
  if (auto sol = pump_sol_amount(words[1]); !sol) return fail(sol.error());
  for (const std::string_view name : {"--cv", "--f16", "--f17"}) {
    if (auto key = pump_key_option(scanned->value(name), name); !key) return fail(key.error());
  }
  const bool send = scanned->has("--send");
  const uint64_t target = scanned->number_or("--target", 50);
  const uint64_t stop = scanned->number_or("--stop", 30);
  const uint64_t max_secs = scanned->number_or("--max-secs", 120);

  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  const RpcClient client = ctx.rpc_client(*config);
  const auto curve = pump_bonding_curve(*mint);
  if (!curve) return fail(curve.error());
  const auto entry = pump_curve_price(client, *curve);
  if (!entry) {
    stderr_write("could not read entry price.\n");
    return fail(Error::CommandFailed);
  }
  const std::string mint_text = to_base58(*mint);
  eprint("=== SNIPE {} ===\n  entry price {}  target +{}%  stop -{}%  max {}s\n", mint_text, *entry,
         target, stop, max_secs);

  std::vector<std::string> buy = {mint_text, std::string(words[1]), "--cv",  std::string(*cv),
                                  "--f16",   std::string(*f16),     "--f17", std::string(*f17)};
  if (!send) {
    if (auto bought = pump_run_buy(ctx, buy).result; !bought) return bought;
    stderr_write("(SIMULATE mode — skipping live monitor; use --send to buy + auto-exit)\n");
    return {};
  }
  buy.emplace_back("--send");
  // What the wallet held before, so that the exit sells only what this buy adds.
  auto signer = pump_signer(std::nullopt, *config);
  if (!signer) return signer.error();
  const std::optional<Pubkey> token_account =
      pump_user_token_account(client, signer->public_key, *mint);
  if (!token_account) {
    stderr_write("Failed to read mint account.\n");
    return fail(Error::CommandFailed);
  }
  const uint64_t held = pump_token_amount(client, *token_account);
  // The buy and the exit's sells are the rows of the snipe's one position; a buy that may still
  // land is followed before anything else, and ends the snipe unsold when it stays unknown.
  PumpLedger ledger;
  const PumpPositionId position = ledger.open(mint_text, signer->public_key, token_account, held);
  const auto lamports = parse_decimal_amount(words[1], kSolDecimals);
  const PumpBuyDone bought =
      pump_position_buy(ctx, client, ledger, position, buy, lamports.value_or(0), held);
  if (bought.may_land) {
    eprint("  BUY NOT SETTLED: its buy {} may still land — not selling\n",
           to_base58(ledger.signature(*bought.row)));
    return ledger.end();
  }
  // A buy that failed ends the snipe with its error; one that sent nothing (no amount to spend)
  // ends it quietly, nothing bought.
  if (!bought.landed) return bought.error ? CommandResult(fail(*bought.error)) : CommandResult{};

  const uint64_t up = *entry + static_cast<uint64_t>(u128{*entry} * target / 100);
  const u128 drop = u128{*entry} * stop / 100;
  const uint64_t dn = drop > *entry ? 0 : *entry - static_cast<uint64_t>(drop);
  for (uint64_t t = kSnipePollSeconds; t - kSnipePollSeconds < max_secs; t += kSnipePollSeconds) {
    ctx.sleep_ms(kSnipePollMs);
    const auto price = pump_curve_price(client, *curve);
    if (!price) continue;
    eprint("  t+{}s  price {}  (up>{} / dn<{})\n", t, *price, up, dn);
    if (*price >= up) {
      eprint("  TARGET hit (+{}%) — selling.\n", target);
      break;
    }
    if (*price <= dn) {
      eprint("  STOP hit (-{}%) — selling.\n", stop);
      break;
    }
  }

  uint64_t tokens = 0;
  if (held > 0) {
    const uint64_t now_held = pump_token_amount(client, *token_account);
    if (now_held <= held) {
      stderr_write("  the buy added no tokens — nothing of this snipe to sell.\n");
      return {};
    }
    tokens = now_held - held;
  }
  const auto sell = [&](uint64_t n) {
    std::vector<std::string> words = {mint_text,         "--cv",  std::string(*cv), "--f14",
                                      std::string(*f16), "--f15", std::string(*f17)};
    if (held > 0) words.insert(words.end(), {"--amount", std::to_string(n)});
    words.emplace_back("--send");
    return pump_run_sell(ctx, words);
  };
  pump_forced_exit(client, ledger, position, tokens, sell);
  // The exit's sells that may still land are looked at again before the snipe ends.
  ledger.look_again_all(client);
  return ledger.end();
}

}  // namespace vmr
