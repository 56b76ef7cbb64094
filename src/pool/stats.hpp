// `vmr pool stats`: the trade statistics, average prices, hourly candles and accrued
// administrator fees that a two-token pool keeps on chain.
#pragma once

#include <cstdint>
#include <string>

#include "core/accounts/pool_account.hpp"
#include "core/command.hpp"

namespace vmr {

// vmr pool stats <address>; the handler receives the words after "stats".
CommandResult pool_stats(const Context& ctx, Args words);

// Admin-fee counters above this are reported as suspicious (an overflow or unset data on chain).
inline constexpr uint64_t kAbnormalAdminFee = uint64_t{1} << 62;

// The report from "=== POOL STATISTICS ===" to the fee lines (and the warning when a fee counter
// is above kAbnormalAdminFee), every line ending in "\n". The hourly table lists the present
// candles newest first, aged from "now" to "23h".
std::string format_pool_statistics(const PoolAccount& pool);

}  // namespace vmr
