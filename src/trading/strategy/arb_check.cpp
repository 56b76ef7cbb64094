#include "trading/strategy/arb_check.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "core/config.hpp"
#include "core/curl_request.hpp"
#include "core/json_util.hpp"
#include "core/little_endian.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "trading/strategy/pool_slots.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kArbCheckOptions[] = {
    {"--pool", OptionKind::Value},
    {"--amount", OptionKind::Value},
};

constexpr std::string_view kArbCheckUsage =
    "Usage: vmr strategy arb-check --pool <addr> [--amount <n>]\n";

constexpr uint64_t kSpotPriceScale = 1'000'000;
constexpr uint64_t kBps = 10'000;
// A spread counts only this far above the fee.
constexpr uint64_t kSpreadMarginBps = 10;
constexpr uint64_t kThinPoolReserve = 10'000'000;

std::string_view mint_head(std::string_view text) { return text.substr(0, 8); }

// Prints why the quote failed.
void print_quote_failure(const Settings& settings, Error error) {
  switch (error) {
    case Error::JsonParse:
    case Error::NoOutAmount:
      eprint(
          "Jupiter quote failed: error.{} (no route for this token pair)\n"
          "These tokens may not have Jupiter liquidity. Try SOL/USDC or USDC/USDT.\n\n",
          error_name(error));
      return;
    case Error::CurlFailed:
      eprint(
          "Jupiter quote failed: network unreachable (DNS/connection error)\n"
          "Cannot reach {} from this host.\n"
          "Run from a machine with external internet access to compare prices.\n\n",
          url_host(settings.value(Setting::JupiterQuoteUrl)));
      return;
    default:
      eprint("Jupiter quote failed: error.{}\n\n", error_name(error));
  }
}

void print_funding_notice(std::string_view mint0, std::string_view mint1, uint64_t reserve0,
                          uint64_t reserve1) {
  eprint(
      "=== FUNDING REQUIRED ===\n"
      "  Input token ({}): need tokens + wallet SOL for fees\n"
      "  Output token ({}): ATA will be created if missing\n"
      "  Pool liquidity: t0={} t1={}\n"
      "  Min wallet SOL for fees: ~0.005 SOL\n",
      mint_head(mint0), mint_head(mint1), reserve0, reserve1);
}

// The comparison of the pool's price with the quote's.
void print_spread(u128 spot, u128 jup, uint64_t fee_bps, uint64_t amount, uint64_t out,
                  std::string_view pool_text, uint64_t reserve0, uint64_t reserve1) {
  const u128 spread = (spot > jup ? spot - jup : jup - spot) * kBps / std::min(spot, jup);
  const bool opportunity = spread > u128{fee_bps} + kSpreadMarginBps;
  const u128 net = spread > fee_bps ? spread - fee_bps : fee_bps - spread;
  eprint(
      "=== SPREAD ANALYSIS ===\n"
      "  Spread:        {} bps ({:.2f}%)\n"
      "  Fee cost:      {} bps\n"
      "  Net profit:    {}{} bps\n\n",
      spread, static_cast<double>(spread) / 100.0, fee_bps, opportunity ? "+" : "-", net);
  if (opportunity) {
    eprint(
        "ARB OPPORTUNITY DETECTED\n"
        "  Direction: {}\n"
        "  Est. profit at {} input: ~{} t1 units\n\n"
        "Execute:\n"
        "  vmr strategy exec --preset cross-dex --pool {} --amount {} --min-out {}\n\n",
        spot < jup ? "BUY on Velmor, SELL on Jupiter" : "BUY on Jupiter, SELL on Velmor", amount,
        (spread - fee_bps) * amount / kBps, pool_text, amount, u128{out} * 99 / 100);
    return;
  }
  eprint("No arb opportunity (spread {} bps < fee {} bps)\n\n", spread, fee_bps);
  if (reserve0 < kThinPoolReserve || reserve1 < kThinPoolReserve) {
    eprint(
        "Pool is thin. Seeding with liquidity at market rate will create arb opportunity.\n"
        "  vmr pool add-liq {} --amount <n>\n\n",
        pool_text);
  }
}

}  // namespace

Result<uint64_t> jupiter_out_amount(std::string_view body) {
  auto json = json_parse(body);
  if (!json || !json->is_object()) return fail(Error::JsonParse);
  const auto member = json->find("outAmount");
  if (member == json->end()) return fail(Error::NoOutAmount);
  if (member->is_number_unsigned()) return member->get<uint64_t>();
  if (member->is_string()) {
    const std::string& text = member->get_ref<const std::string&>();
    if (!text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
      if (auto value = parse_decimal<uint64_t>(text)) return *value;
    }
  }
  return fail(Error::JsonParse);
}

Result<uint64_t> fetch_jupiter_quote(const Settings& settings, std::string_view input_mint,
                                     std::string_view output_mint, uint64_t amount) {
  std::string url = settings.value(Setting::JupiterQuoteUrl);
  url += "/v6/quote?inputMint=";
  url += input_mint;
  url += "&outputMint=";
  url += output_mint;
  url += "&amount=" + std::to_string(amount) + "&slippageBps=50";
  if (url.size() > kJupiterQuoteUrlMax) return fail(Error::NoSpaceLeft);
  const CurlRequest request =
      curl_get_for(settings, std::move(url), kJupiterQuoteTimeoutMs, kJupiterQuoteReplyMax);
  auto reply = curl_request(request);
  if (!reply) return fail(reply.error());
  if (reply->status < 200 || reply->status > 299) return fail(Error::HttpError);
  return jupiter_out_amount(reply->body);
}

CommandResult strategy_arb_check(const Context& ctx, Args words) {
  auto scanned = scan_options(words, 0, kArbCheckOptions);
  if (!scanned) return fail(scanned.error());
  const auto pool_text = scanned->value("--pool");
  const uint64_t amount = scanned->number_or("--amount", kArbCheckDefaultAmount);
  // A quote for nothing has no price: the price divides by the amount.
  if (!pool_text || amount == 0) {
    stderr_write(kArbCheckUsage);
    return fail(Error::InvalidArgument);
  }
  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  eprint("Fetching pool {}...\n", shown_address_word(*pool_text));

  VmState state;
  vm_reset_state(state, amount);
  std::vector<FetchedPool> fetched;
  const std::array texts = {*pool_text};
  Error left_out = Error::InvalidAccountData;
  const uint8_t loaded = strategy_fetch_pools(ctx.rpc_client(*config), config->program_id, state,
                                              texts, fetched, &left_out);
  if (loaded == 0) {
    stderr_write("Error: could not fetch pool\n");
    return fail(left_out);
  }
  if (state.pools[0].present == 0 || fetched.empty()) {
    stderr_write("Error: no pool state after fetch\n");
    return fail(Error::InvalidAccountData);
  }
  const std::string mint0 = to_base58(fetched[0].pool.mint0);
  const std::string mint1 = to_base58(fetched[0].pool.mint1);
  const VmPoolSlot& slot = state.pools[0];
  const uint64_t reserve0 = slot.reserve0;
  const uint64_t reserve1 = slot.reserve1;
  const uint64_t fee_bps = slot.fee_bps;
  const u128 spot = reserve0 == 0 ? 0 : u128{reserve1} * kSpotPriceScale / reserve0;

  eprint(
      "\n=== ARB CHECK: {}/{} ===\n\n"
      "Velmor pool balances:\n"
      "  Token0: {} raw\n"
      "  Token1: {} raw\n"
      "  Spot price (t1/t0 * 1e6): {}\n"
      "  Fee: {} bps\n\n"
      "Fetching Jupiter quote ({} t0 → t1)...\n",
      mint_head(mint0), mint_head(mint1), reserve0, reserve1, spot, fee_bps, amount);

  const auto out = fetch_jupiter_quote(ctx.settings(), mint0, mint1, amount);
  CommandResult compared;
  if (!out) {
    print_quote_failure(ctx.settings(), out.error());
    compared = fail(out.error());
  } else {
    // In 128 bits: a 64-bit product would wrap for large quotes.
    const u128 jup = u128{*out} * kSpotPriceScale / amount;
    eprint("Jupiter out for {} t0: {} t1\nJupiter price (t1/t0 * 1e6): {}\n\n", amount, *out, jup);
    if (spot == 0 || jup == 0) {
      stderr_write("Cannot compute spread (zero price)\n");
      compared = fail(Error::CommandFailed);
    } else {
      print_spread(spot, jup, fee_bps, amount, *out, *pool_text, reserve0, reserve1);
    }
  }
  print_funding_notice(mint0, mint1, reserve0, reserve1);
  // Without the quote, or without a price on either side, there was nothing to compare: the check
  // was not done.
  return compared;
}

}  // namespace vmr
