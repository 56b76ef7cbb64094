// `flybrain decide`: the predictor's verdict for a coin, on live candles and the weights `train`
// saved, or for a protocol pool, on its own account (untrained: always HOLD).
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/config.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "pool/printers.hpp"
#include "trading/flybrain/candles.hpp"
#include "trading/flybrain/commands.hpp"
#include "trading/flybrain/model.hpp"
#include "trading/flybrain/pool_features.hpp"
#include "trading/flybrain/weights_file.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kDecideOptions[] = {
    {"--pool", OptionKind::Value},
    {"--coin", OptionKind::Value},
    {"--interval", OptionKind::Value},
    {"--weights", OptionKind::Value},
};

constexpr std::string_view kDecideDefaultInterval = "1h";
// This is the number asked for, not a promise: the service may return fewer, and the count printed
// is the count received.
constexpr uint64_t kDecideCandles = 300;
// Checked before the features are computed: 13 candles are refused and 14 are accepted.
constexpr size_t kDecideMinCandles = 14;
// Pools are decoded from at least this many bytes.
constexpr size_t kDecidePoolMinBytes = 280;

// Fetches first and looks for weights second, so a failed fetch or a short series ends the command
// before any file is read. The resulting signal is only printed.
CommandResult decide_for_coin(const Context& ctx, std::string_view coin, std::string_view interval,
                              std::optional<std::string_view> weights_path) {
  auto candles = fetch_candles(ctx.settings(), coin, interval, kDecideCandles, ctx.now_ms());
  if (!candles) return fail(candles.error());
  if (candles->size() < kDecideMinCandles) {
    eprint("Too few candles for {} ({}).\n", coin, candles->size());
    return fail(Error::InsufficientData);
  }
  std::string path;
  // A path given by the user is taken as it is. Otherwise the name is built from coin and
  // interval, so weights trained on 4h candles aren't picked up for a 1h decision.
  if (weights_path) {
    path = *weights_path;
  } else {
    auto named = flybrain_weights_path(coin, interval);
    if (!named) return fail(named.error());
    path = std::move(*named);
  }
  // A missing, short or corrupt file means untrained, never a failure.
  const auto loaded = flybrain_load_weights(path);
  // `loaded` is a result that holds an optional: an error and an empty optional both count as
  // untrained. The next line may dereference twice only because this flag has checked both layers.
  const bool trained = loaded && loaded->has_value();
  const FlyModel model = trained ? **loaded : flybrain_init_projection(kFlySeed);
  const FlyFeatures f = candle_features(*candles);
  const FlyDecision d = flybrain_decide(model, f);
  eprint("flybrain decide: {} ({}, {} candles)\n", coin, interval, candles->size());
  eprint("  weights: {}\n",
         trained ? "trained (loaded)" : "UNTRAINED -> neutral; run `vmr flybrain train` first");
  // The labels are tied to fixed positions in the array that candle_features fills, so reordering
  // the features there means changing these indexes too.
  eprint("  features: r1={:.4f} r6={:.4f} vol={:.4f} rangepos={:.3f}\n", f[0], f[2], f[4], f[7]);
  print_flybrain_verdict("  => ACTION: ", d);
  stderr_write("\n  Signal only. Act via `vmr strategy run` (dry-run by default).\n");
  return {};
}

// Turns each way of failing into its own message. Only a node that can't be read gives
// NetworkError; a bad address, a foreign owner, a missing account and undecodable data all count
// as the user's argument being wrong.
CommandResult decide_for_pool(const Context& ctx, std::string_view text) {
  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  const auto address = pubkey_from_base58(text);
  if (!address) {
    print_invalid_pool_address(text);
    return fail(Error::InvalidArgument);
  }
  const auto account =
      rpc_get_program_account(ctx.rpc_client(*config), *address, config->program_id, "confirmed");
  // Has to come before the general check below, which would report an account with another owner
  // as a failed fetch.
  if (!account && account.error() == Error::InvalidAccountData) {
    print_not_program_account(*address, config->program_id);
    return fail(Error::InvalidArgument);
  }
  if (!account) {
    eprint("Failed to fetch pool {}\n", text);
    return fail(Error::NetworkError);
  }
  // The read succeeded but found no account at this address, which is different from a read that
  // failed.
  if (!account->has_value()) {
    print_pool_not_found(text);
    return fail(Error::InvalidArgument);
  }
  // A reference into `account`, which stays alive until the function returns, so the bytes aren't
  // copied.
  const std::vector<uint8_t>& data = (*account)->data;
  if (data.size() < kDecidePoolMinBytes) {
    eprint("Account too small to be a pool ({} bytes)\n", data.size());
    return fail(Error::InvalidArgument);
  }
  const auto pool = parse_pool_account(data);
  if (!pool) {
    stderr_write("Failed to parse pool.\n");
    return fail(Error::InvalidArgument);
  }
  // No weights are read for a pool: the model is untrained, so the verdict is HOLD.
  const FlyModel model = flybrain_init_projection(kFlySeed);
  // These positions have other meanings than the ones for a coin: f[0] is the imbalance here and
  // r1 there. The verdict is still neutral, because the model holds no learned weights.
  const FlyFeatures f = pool_features(*pool);
  const FlyDecision d = flybrain_decide(model, f);
  eprint("flybrain decide: pool {}\n", text.substr(0, 8));
  eprint(
      "  features: imbalance={:.4f} fee={:.4f} mom={:.4f} last={:.4f} vol={:.4f} "
      "activity={:.2f}\n",
      f[0], f[1], f[2], f[3], f[4], f[5]);
  eprint("  Kenyon tag: {} active / {} cells ({}% sparse)\n", kFlyActiveCells, kFlyCells,
         kFlySparsityPercent);
  print_flybrain_verdict("  => ACTION: ", d);
  stderr_write(
      "\n  NOTE: signal only. Untrained MBONs give a neutral/low-confidence read;\n"
      "        train via reward before trusting it, and act only through\n"
      "        `vmr strategy run` (dry-run by default).\n");
  return {};
}

}  // namespace

// --coin takes precedence: when both are given, the pool is ignored, and --interval and --weights
// matter only for a coin.
CommandResult flybrain_decide_command(const Context& ctx, Args words) {
  auto scanned = scan_options(words, 0, kDecideOptions);
  if (!scanned) return fail(scanned.error());
  const auto coin = scanned->value("--coin");
  const auto pool = scanned->value("--pool");
  if (coin) {
    const std::string_view interval = scanned->value("--interval").value_or(kDecideDefaultInterval);
    // Both words end up in the request and in the default file name, so they are checked before
    // either is built. The check prints its own message, and its failure is returned unchanged.
    // The default interval goes through the same check.
    if (auto ok = check_flybrain_market_text("--coin", *coin); !ok) return ok;
    if (auto ok = check_flybrain_market_text("--interval", interval); !ok) return ok;
    return decide_for_coin(ctx, *coin, interval, scanned->value("--weights"));
  }
  if (pool) return decide_for_pool(ctx, *pool);
  stderr_write("Error: --pool <addr> or --coin <sym> required.\n");
  return fail(Error::InvalidArgument);
}

}  // namespace vmr
