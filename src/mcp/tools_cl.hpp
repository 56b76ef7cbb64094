// The concentrated-liquidity tools: two reports (a CL pool, a position) and four transaction tools
// (init, mint, burn, collect). The tools work from the CL pool account and the references a
// position stores, and create ordinary key-pair accounts for the CL state and for positions where
// the `cl` commands use program addresses; the instruction layouts are the commands' own.
#pragma once

#include <cstdint>

#include "mcp/tool_args.hpp"

namespace vmr::mcp {

// Accounts the tools create, funded with the rent-exempt minimum of their size at the standard
// rate (fixed constants; no rent request is made).
inline constexpr uint64_t kToolClStateSize = 512;
inline constexpr uint64_t kToolClStateLamports = 4'454'400;
inline constexpr uint64_t kToolClPositionSize = 256;
inline constexpr uint64_t kToolClPositionLamports = 2'672'640;

inline constexpr uint32_t kToolClInitComputeUnits = 100'000;
inline constexpr uint32_t kToolClMintComputeUnits = 200'000;
inline constexpr uint32_t kToolClBurnComputeUnits = 200'000;
inline constexpr uint32_t kToolClCollectComputeUnits = 150'000;

McpToolOutput tool_get_cl_pool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_cl_position(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_init_cl_pool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_mint_cl_position(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_burn_cl_position(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_collect_cl_fees(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> cl_tools();

}  // namespace vmr::mcp
