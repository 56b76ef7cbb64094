// The read-only reports on one two-token pool account: the overview, trade statistics, the
// candle average and the candle table, the circuit breaker, rate limit and oracle blocks, and the
// authority fields. Each reads the pool the same way and answers every failure as reply text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/tool_args.hpp"

namespace vmr::mcp {

// The data of the program's account at `address`, read without a commitment. Errors: RpcError
// when the read fails, AccountNotFound, InvalidDiscriminator when another program owns the
// account (its bytes are no state of the program, whatever they hold).
Result<std::vector<uint8_t>> read_tool_program_account(const McpEndpoint& endpoint,
                                                       const Pubkey& address);

// "Stable" for an amplification of 2 or more, else "Volatile".
std::string_view pool_kind_text(uint64_t amp);
// "YES" or "no".
std::string_view yes_no_text(bool set);
// The known token's symbol for a mint's base58 text, else `unknown`.
std::string known_symbol_or(std::string_view mint_text, std::string_view unknown);
// raw / 10^decimals of the mint (its known decimals, else 9), in whole tokens.
double token_amount(uint64_t raw, std::string_view mint_text);
// A fee in basis points as a percent.
double fee_percent(uint64_t fee_bps);

McpToolOutput tool_get_pool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_pool_stats(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_pool_twap(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_pool_candles(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_pool_circuit_breaker(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_pool_rate_limit(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_pool_oracle(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_pool_authority(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> pool_reports_tools();

}  // namespace vmr::mcp
