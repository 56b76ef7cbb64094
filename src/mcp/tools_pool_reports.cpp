#include "mcp/tools_pool_reports.hpp"

#include <fmt/format.h>

#include <expected>
#include <span>
#include <string>

#include "core/accounts/pool_account.hpp"
#include "core/known_tokens.hpp"
#include "core/rpc_reads.hpp"
#include "pool/candle_chart.hpp"
#include "pool/pool_setup.hpp"
#include "pool/pool_view.hpp"
#include "pool/quote.hpp"

namespace vmr::mcp {
namespace {

// Which replies a report gives when the pool cannot be read: get_pool and get_pool_stats word
// the size and decoding failures at length, and get_pool names no text for a bad address.
struct ReadTexts {
  bool bare_invalid_address;
  bool detailed;
};
constexpr ReadTexts kOverviewTexts{true, true};
constexpr ReadTexts kStatsTexts{false, true};
constexpr ReadTexts kReportTexts{false, false};

// A pool read for a report, and the address as the caller wrote it.
struct ReportPool {
  PoolAccount pool;
  std::string_view address;
};

// Reads "address" and the pool there; on failure, the reply text.
std::expected<ReportPool, std::string> read_report_pool(const McpEndpoint& endpoint,
                                                        const Json* arguments, ReadTexts texts) {
  auto text = get_mcp_address_arg(arguments);
  if (!text) return std::unexpected(format_missing_parameter("address"));
  auto address = pubkey_from_base58(*text);
  if (!address) {
    return std::unexpected(texts.bare_invalid_address ? std::string("Invalid pool address.")
                                                      : format_invalid_pool_address(*text));
  }
  const std::string parse_failure = texts.detailed
                                        ? "Failed to parse pool data (invalid discriminator?)."
                                        : "Failed to parse pool data.";
  auto data = read_tool_program_account(endpoint, *address);
  if (!data) {
    if (data.error() == Error::AccountNotFound) {
      return std::unexpected(format_pool_not_found(*text));
    }
    if (data.error() == Error::RpcError) {
      return std::unexpected(std::string("Failed to fetch pool data from RPC."));
    }
    return std::unexpected(parse_failure);
  }
  auto pool = parse_pool_account(*data);
  if (!pool && pool.error() == Error::InvalidDataSize) {
    return std::unexpected(std::string(texts.detailed
                                           ? "Account data too small for a pool (need 1024 bytes)."
                                           : "Account data too small for a pool."));
  }
  if (!pool) return std::unexpected(parse_failure);
  return ReportPool{*pool, *text};
}

// "  label: <raw / 10^decimals, 6 places> (<raw> raw)\n".
Result<std::string> token_amount_line(std::string_view label, uint64_t raw, uint8_t decimals) {
  return format_amount_line(label, human_amount(raw, decimals), raw);
}

// get_pool renders each group of lines within this many bytes and leaves out one that does not
// fit.
constexpr size_t kOverviewGroupMax = 1024;

}  // namespace

Result<std::vector<uint8_t>> read_tool_program_account(const McpEndpoint& endpoint,
                                                       const Pubkey& address) {
  auto info =
      rpc_get_program_account(endpoint.client(), address, endpoint.program_id, std::nullopt);
  if (!info && info.error() == Error::InvalidAccountData) return fail(Error::InvalidDiscriminator);
  if (!info) return fail(Error::RpcError);
  if (!info->has_value()) return fail(Error::AccountNotFound);
  return std::move((*info)->data);
}

std::string_view pool_kind_text(uint64_t amp) { return is_stable_amp(amp) ? "Stable" : "Volatile"; }

std::string_view yes_no_text(bool set) { return set ? "YES" : "no"; }

std::string known_symbol_or(std::string_view mint_text, std::string_view unknown) {
  if (auto token = find_known_token_by_mint(mint_text)) return std::string(token->symbol);
  return std::string(unknown);
}

double token_amount(uint64_t raw, std::string_view mint_text) {
  return human_amount(raw, token_decimals_or_default(mint_text));
}

double fee_percent(uint64_t fee_bps) { return static_cast<double>(fee_bps) / 100.0; }

McpToolOutput tool_get_pool(const McpEndpoint& endpoint, const Json* arguments) {
  auto read = read_report_pool(endpoint, arguments, kOverviewTexts);
  if (!read) return refusal(std::move(read.error()));
  const PoolAccount& p = read->pool;
  const std::string mint0 = to_base58(p.mint0), mint1 = to_base58(p.mint1);
  const std::string sym0 = known_symbol_or(mint0, "token0"),
                    sym1 = known_symbol_or(mint1, "token1");

  auto balance0 = token_amount_line(sym0, p.balance0, token_decimals_or_default(mint0));
  auto balance1 = token_amount_line(sym1, p.balance1, token_decimals_or_default(mint1));
  auto lp = token_amount_line("LP Supply", p.lp_supply, kLpMintDecimals);
  if (!balance0 || !balance1 || !lp) return fail(Error::NoSpaceLeft);

  std::string groups[7];
  groups[0] = fmt::format("Pool: {}\nType: {}\n\n", read->address, pool_kind_text(p.amp));
  groups[1] =
      fmt::format("Token 0: {} (mint: {})\nToken 1: {} (mint: {})\n\n", sym0, mint0, sym1, mint1);
  groups[2] = "Balances:\n" + *balance0 + *balance1 + *lp + "\n";
  groups[3] = fmt::format(
      "Parameters:\n  Amplification: {}\n  Swap Fee: {} bps ({:.2f}%)\n  Admin Fee: {}%\n"
      "  Paused: {}\n\n",
      p.amp, p.fee_bps, fee_percent(p.fee_bps), p.admin_fee, yes_no_text(p.paused));
  groups[4] = fmt::format(
      "Trading Stats:\n  Total Trades: {}\n  Trade Sum: {}\n  Price Range: {} - {} (scaled "
      "1e6)\n\n",
      p.trade_count, p.trade_sum, p.trade_min, p.trade_max);
  groups[5] = fmt::format("Admin:\n  Authority: {}\n  LP Mint: {}\n  Bump: {}\n",
                          to_base58(p.authority), to_base58(p.lp_mint), p.bump);
  // An hourly index outside the ring names no candle: the section is left out.
  if (p.hourly_index < kHourlyCandleCount && p.hourly_candles[p.hourly_index].open != 0) {
    const Candle& c = p.hourly_candles[p.hourly_index];
    groups[6] = fmt::format(
        "\nLatest Hourly Candle:\n  Open: {}  High: {}  Low: {}  Close: {}\n  Volume: {}\n", c.open,
        candle_high(c), candle_low(c), candle_close(c), c.volume);
  }
  std::string text;
  for (const auto& group : groups) {
    if (group.size() <= kOverviewGroupMax) text += group;
  }
  return text;
}

McpToolOutput tool_get_pool_stats(const McpEndpoint& endpoint, const Json* arguments) {
  auto read = read_report_pool(endpoint, arguments, kStatsTexts);
  if (!read) return refusal(std::move(read.error()));
  const PoolAccount& p = read->pool;
  const std::string mint0 = to_base58(p.mint0), mint1 = to_base58(p.mint1);
  const std::string sym0(token_symbol_or_mint(mint0)), sym1(token_symbol_or_mint(mint1));
  auto balance0 =
      token_amount_line("Balance " + sym0, p.balance0, token_decimals_or_default(mint0));
  auto balance1 =
      token_amount_line("Balance " + sym1, p.balance1, token_decimals_or_default(mint1));
  if (!balance0 || !balance1) return fail(Error::NoSpaceLeft);

  std::string text = fmt::format("Pool Stats: {}\nPair: {}/{} ({})\n\n", read->address, sym0, sym1,
                                 pool_kind_text(p.amp));
  text += fmt::format(
      "Trading Activity:\n  Trade Count: {}\n  Trade Sum:   {}\n  Trade Max:   {} (scaled 1e6)\n"
      "  Trade Min:   {} (scaled 1e6)\n\n",
      p.trade_count, p.trade_sum, p.trade_max, p.trade_min);
  text += fmt::format("Current State:\n  Amplification: {}\n  Fee: {} bps ({:.2f}%)\n", p.amp,
                      p.fee_bps, fee_percent(p.fee_bps));
  text += *balance0 + *balance1 + "\n";
  text +=
      fmt::format("Volume Tracking:\n  Vol Token0: {}\n  Vol Token1: {}\n\n", p.volume0, p.volume1);
  text += fmt::format(
      "Candle Indices:\n  Hourly idx: {}\n  Daily idx:  {}\n  Hour slot:  {}\n  Day slot:   {}",
      p.hourly_index, p.daily_index, p.hour_slot, p.day_slot);
  return text;
}

McpToolOutput tool_get_pool_twap(const McpEndpoint& endpoint, const Json* arguments) {
  auto read = read_report_pool(endpoint, arguments, kReportTexts);
  if (!read) return refusal(std::move(read.error()));
  const PoolAccount& p = read->pool;
  const bool daily = get_mcp_string_arg(arguments, "window") == "daily";
  const std::string mint0 = to_base58(p.mint0), mint1 = to_base58(p.mint1);
  const std::string_view sym0 = token_symbol_or_mint(mint0), sym1 = token_symbol_or_mint(mint1);
  return fmt::format(
      "TWAP for {}\nWindow: {}\nPair: {}/{}\n\nTWAP Price: {:.6f} {}/{}\n\n"
      "(Price is average close from candle data, scaled from 1e6)",
      read->address, daily ? "Daily (7d)" : "Hourly (24h)", sym0, sym1,
      compute_candle_average(p, daily), sym1, sym0);
}

McpToolOutput tool_get_pool_candles(const McpEndpoint& endpoint, const Json* arguments) {
  auto read = read_report_pool(endpoint, arguments, kReportTexts);
  if (!read) return refusal(std::move(read.error()));
  const PoolAccount& p = read->pool;
  const bool daily = get_mcp_string_arg(arguments, "period") == "daily";
  const std::span<const Candle> ring =
      daily ? std::span<const Candle>(p.daily_candles) : std::span<const Candle>(p.hourly_candles);
  const size_t n = ring.size();
  const uint8_t index = daily ? p.daily_index : p.hourly_index;
  const char unit = daily ? 'd' : 'h';

  std::string text = fmt::format("{} Candles for {}\n(oldest first, current idx={})\n\n",
                                 daily ? "Daily" : "Hourly", read->address, index);
  text += "  #  | Age   | Open       | High       | Low        | Close      | Vol\n";
  text += "-----+-------+------------+------------+------------+------------+------\n";
  size_t rows = 0;
  for (size_t k = 0; k < n; ++k) {
    // The position is taken in a byte first, as the program keeps its index.
    const size_t s = static_cast<uint8_t>(index + 1 + k) % n;
    const Candle& c = ring[s];
    if (candle_is_empty(c)) continue;
    std::string age = "now";
    if (s < index) age = fmt::format("{}{}", index - s, unit);
    if (s > index) age = fmt::format("{}{}", index + n - s, unit);
    text += fmt::format(" {:>2}  | {:<5} | {:>10} | {:>10} | {:>10} | {:>10} | {}\n", s, age,
                        c.open, candle_high(c), candle_low(c), candle_close(c), c.volume);
    ++rows;
  }
  if (rows == 0) {
    text += "\nNo candle data recorded yet.\n";
  } else {
    text +=
        fmt::format("\n{} non-empty candle(s). Prices scaled 1e6, volume in 1e9 units.\n", rows);
  }
  return text;
}

McpToolOutput tool_get_pool_circuit_breaker(const McpEndpoint& endpoint, const Json* arguments) {
  auto read = read_report_pool(endpoint, arguments, kReportTexts);
  if (!read) return refusal(std::move(read.error()));
  const PoolAccount& p = read->pool;
  return fmt::format(
      "Circuit Breaker Config: {}\n\n"
      "  Enabled:           {}\n"
      "  Triggered:         {}\n"
      "  Price Dev:         {} bps ({:.1f}%)\n"
      "  Volume Multiplier: {}x\n"
      "  Cooldown Slots:    {}\n"
      "  Auto-Resume Slots: {}\n"
      "  Triggered Slot:    {}\n"
      "  Last Price:        {} (scaled 1e6)\n"
      "  Avg Volume:        {}",
      read->address, yes_no_text(p.cb_enabled != 0), yes_no_text(p.cb_triggered != 0),
      p.cb_price_dev_bps, static_cast<double>(p.cb_price_dev_bps) / 100.0, p.cb_volume_mult,
      p.cb_cooldown_slots, p.cb_auto_resume_slots, p.cb_triggered_slot, p.cb_last_price,
      p.cb_avg_volume);
}

McpToolOutput tool_get_pool_rate_limit(const McpEndpoint& endpoint, const Json* arguments) {
  auto read = read_report_pool(endpoint, arguments, kReportTexts);
  if (!read) return refusal(std::move(read.error()));
  const PoolAccount& p = read->pool;
  auto unlimited = [](uint64_t v) { return v == 0 ? " (unlimited)" : ""; };
  return fmt::format(
      "Rate Limit Config: {}\n\n"
      "  Enabled:          {}\n"
      "  Max Volume/Epoch: {}{}\n"
      "  Max Swaps/Epoch:  {}{}\n"
      "  Current Epoch:    {}\n"
      "  Epoch Volume:     {}\n\n"
      "Epoch duration: ~750 slots (~5 minutes)",
      read->address, yes_no_text(p.rl_enabled != 0), p.rl_max_volume, unlimited(p.rl_max_volume),
      p.rl_max_swaps, unlimited(p.rl_max_swaps), p.rl_epoch, p.rl_epoch_volume);
}

McpToolOutput tool_get_pool_oracle(const McpEndpoint& endpoint, const Json* arguments) {
  auto read = read_report_pool(endpoint, arguments, kReportTexts);
  if (!read) return refusal(std::move(read.error()));
  const PoolAccount& p = read->pool;
  // The decoder keeps oracle 1 as its 20 bytes inside the configuration block, then 12 zeros.
  const std::string oracle1 =
      is_zero_pubkey(p.oracle1) ? "(not set or zero-padded)" : to_base58(p.oracle1);
  return fmt::format(
      "Oracle Config: {}\n\n"
      "  Enabled:        {}\n"
      "  Max Staleness:  {} seconds\n"
      "  Max Deviation:  {} bps ({:.1f}%)\n"
      "  Oracle 0:       {}{}\n"
      "  Oracle 1:       {}\n\n"
      "Note: Oracle addresses are Pyth or Switchboard price feed accounts.\n"
      "Oracle 1 field partially extends beyond bloom[128] boundary.",
      read->address, yes_no_text(p.oracle_enabled != 0), p.oracle_max_staleness,
      p.oracle_max_dev_bps, static_cast<double>(p.oracle_max_dev_bps) / 100.0, to_base58(p.oracle0),
      is_zero_pubkey(p.oracle0) ? " (not set)" : "", oracle1);
}

McpToolOutput tool_get_pool_authority(const McpEndpoint& endpoint, const Json* arguments) {
  auto read = read_report_pool(endpoint, arguments, kReportTexts);
  if (!read) return refusal(std::move(read.error()));
  const PoolAccount& p = read->pool;
  const std::string pending =
      is_zero_pubkey(p.pending_authority) ? "(none)" : to_base58(p.pending_authority);
  std::string text = fmt::format(
      "Pool Authority Info: {}\n\n"
      "  Authority:         {}\n"
      "  Pending Authority: {}\n"
      "  Pending Auth Time: {}\n"
      "  Paused:            {}\n\n"
      "  LP Mint:       {}\n"
      "  Token0 Vault:  {}\n"
      "  Token1 Vault:  {}\n\n"
      "  Bump:    {}\n"
      "  V0 Bump: {}\n"
      "  V1 Bump: {}\n"
      "  LP Bump: {}",
      read->address, to_base58(p.authority), pending, p.pending_authority_time,
      yes_no_text(p.paused), to_base58(p.lp_mint), to_base58(p.vault0), to_base58(p.vault1), p.bump,
      p.vault0_bump, p.vault1_bump, p.lp_bump);
  if (p.pending_amp != 0 || p.amp_commit_time != 0) {
    text += fmt::format(
        "\n\nAmp Change:\n"
        "  Pending Amp:  {}\n"
        "  Commit Time:  {}\n"
        "  Ramp Start:   {}\n"
        "  Ramp End:     {}\n"
        "  Target Amp:   {}",
        p.pending_amp, p.amp_commit_time, p.ramp_start, p.ramp_end, p.target_amp);
  }
  return text;
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> pool_reports_tools() {
  static constexpr McpTool kTools[] = {
      {"get_pool",
       "Get detailed information about a specific Velmor pool including balances, fees, "
       "amplification, LP supply, trade stats, and candle data.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58-encoded pool account address"})"
       R"(},"required":["address"]})",
       tool_get_pool},
      {"get_pool_stats",
       "Get trading statistics for a pool: trade count, volume sum, price range, current amp, and "
       "volume tracking.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 pool address"})"
       R"(},"required":["address"]})",
       tool_get_pool_stats},
      {"get_pool_twap", "Get time-weighted average price from on-chain candle data.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 pool address"},)"
       R"("window":{"type":"string")"
       R"~(,"description":"TWAP window (default: hourly)")~"
       R"(,"enum":["hourly","daily"]})"
       R"(},"required":["address"]})",
       tool_get_pool_twap},
      {"get_pool_candles",
       "Get on-chain OHLCV candle data (24 hourly or 7 daily). Delta-encoded, read in circular "
       "buffer order.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 pool address"},)"
       R"("period":{"type":"string")"
       R"~(,"description":"Candle period (default: hourly)")~"
       R"(,"enum":["hourly","daily"]})"
       R"(},"required":["address"]})",
       tool_get_pool_candles},
      {"get_pool_circuit_breaker",
       "Get circuit breaker configuration and status from pool's bloom field.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 pool address"})"
       R"(},"required":["address"]})",
       tool_get_pool_circuit_breaker},
      {"get_pool_rate_limit",
       "Get rate limiting configuration from pool's bloom field. Shows max volume/swaps per epoch.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 pool address"})"
       R"(},"required":["address"]})",
       tool_get_pool_rate_limit},
      {"get_pool_oracle", "Get oracle (Pyth/Switchboard) configuration from pool's bloom field.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 pool address"})"
       R"(},"required":["address"]})",
       tool_get_pool_oracle},
      {"get_pool_authority", "Get pool authority and pending authority transfer info.",
       R"({"type":"object","properties":{)"
       R"("address":{"type":"string","description":"Base58 pool address"})"
       R"(},"required":["address"]})",
       tool_get_pool_authority},
  };
  return kTools;
}

}  // namespace vmr::mcp
