#include "mcp/tool_table.hpp"

#include <array>

#include "mcp/tools_aifee.hpp"
#include "mcp/tools_cl.hpp"
#include "mcp/tools_farm.hpp"
#include "mcp/tools_flashroute.hpp"
#include "mcp/tools_general.hpp"
#include "mcp/tools_gov.hpp"
#include "mcp/tools_lottery.hpp"
#include "mcp/tools_migrate.hpp"
#include "mcp/tools_migrate_tx.hpp"
#include "mcp/tools_ml.hpp"
#include "mcp/tools_orderbook.hpp"
#include "mcp/tools_pool_admin.hpp"
#include "mcp/tools_pool_discovery.hpp"
#include "mcp/tools_pool_npool.hpp"
#include "mcp/tools_pool_reports.hpp"
#include "mcp/tools_pool_trading.hpp"
#include "mcp/tools_registry.hpp"
#include "mcp/tools_vpool.hpp"
#include "mcp/tools_vpool_tx.hpp"
#include "mcp/tools_wallet.hpp"

namespace vmr::mcp {

McpToolOutput tool_not_available(const McpEndpoint&, const Json*) {
  return refusal(std::string(kToolNotAvailableText));
}

namespace {

// A stretch of the published list: the next `count` rows of one group, in the group's own order.
struct ToolRun {
  std::span<const McpTool> (*group)();
  size_t count;
};

// The order of the tool list document: the queries, then the transaction tools, each feature's
// tools together. Taken run by run, every group's rows are published once, whole and in order.
constexpr ToolRun kPublishedOrder[] = {
    {pool_discovery_tools, 1},  // list_pools
    {pool_reports_tools, 1},    // get_pool
    {pool_discovery_tools, 3},  // swap_quote, find_pool, derive_pool_pda
    {pool_reports_tools, 7},    // get_pool_stats .. get_pool_authority
    {pool_discovery_tools, 2},  // list_npools, get_npool
    {farm_tools, 3},            // the farm queries
    {vpool_tools, 3},
    {orderbook_tools, 1},  // get_orderbook
    {cl_tools, 2},         // the concentrated-liquidity queries
    {lottery_tools, 2},    // the lottery queries
    {registry_tools, 1},   // list_registered_pools
    {migrate_tools, 2},
    {wallet_tools, 4},
    {general_tools, 5},
    // The transaction tools.
    {pool_trading_tools, 5},
    {pool_admin_tools, 13},
    {pool_npool_tools, 4},
    {farm_tools, 6},
    {vpool_tx_tools, 11},
    {gov_tools, 4},
    {ml_tools, 5},
    {orderbook_tools, 4},
    {cl_tools, 4},
    {lottery_tools, 4},
    {flashroute_tools, 2},
    {registry_tools, 4},
    {migrate_tx_tools, 6},
    {aifee_tools, 3},
};

constexpr size_t published_count() {
  size_t n = 0;
  for (const ToolRun& run : kPublishedOrder) n += run.count;
  return n;
}
static_assert(published_count() == kMcpToolCount);

struct ToolTable {
  std::array<McpTool, kMcpToolCount> rows{};
  // The lookup index: names sorted by length (document order among equal lengths), handlers
  // beside them, and the first index of each length.
  std::array<std::string_view, kMcpToolCount> keys{};
  std::array<ToolHandler, kMcpToolCount> handlers{};
  std::array<uint32_t, kMcpToolNameMax + 1> first{};
};

ToolTable build_tool_table() {
  ToolTable table;
  size_t n = 0;
  for (size_t r = 0; r < std::size(kPublishedOrder); ++r) {
    const ToolRun& run = kPublishedOrder[r];
    size_t from = 0;  // the rows of this group that earlier runs published
    for (size_t e = 0; e < r; ++e) {
      if (kPublishedOrder[e].group == run.group) from += kPublishedOrder[e].count;
    }
    const std::span<const McpTool> rows = run.group();
    // A run past its group's rows leaves its places empty (never found) rather than reading on.
    for (size_t i = 0; i < run.count && from + i < rows.size(); ++i) {
      table.rows[n + i] = rows[from + i];
    }
    n += run.count;
  }
  size_t k = 0;
  for (size_t len = 0; len <= kMcpToolNameMax; ++len) {
    table.first[len] = static_cast<uint32_t>(k);
    for (const McpTool& tool : table.rows) {
      if (tool.name.size() != len) continue;
      table.keys[k] = tool.name;
      table.handlers[k] = tool.handler;
      ++k;
    }
  }
  return table;
}

const ToolTable& tool_table() {
  static const ToolTable table = build_tool_table();
  return table;
}

}  // namespace

std::span<const McpTool> mcp_tools() { return tool_table().rows; }

std::span<const std::string_view, kMcpToolCount> mcp_tool_keys() { return tool_table().keys; }

std::span<const uint32_t, kMcpToolNameMax + 1> mcp_tool_first_index() { return tool_table().first; }

ToolHandler find_mcp_tool(std::string_view name) {
  if (name.size() < kMcpToolNameMin || name.size() > kMcpToolNameMax) return nullptr;
  const ToolTable& table = tool_table();
  for (size_t i = table.first[name.size()]; i < kMcpToolCount; ++i) {
    if (table.keys[i].size() != name.size()) return nullptr;
    if (table.keys[i] == name) return table.handlers[i];
  }
  return nullptr;
}

const std::string& mcp_tool_list_document() {
  static const std::string document = [] {
    std::string doc = "[";
    const std::span<const McpTool> tools = mcp_tools();
    for (size_t i = 0; i < tools.size(); ++i) {
      const McpTool& tool = tools[i];
      if (i > 0) doc += ',';
      doc += R"({"name":")";
      json_write_escaped(doc, tool.name);
      doc += R"(","description":")";
      json_write_escaped(doc, tool.description);
      doc += R"(","inputSchema":)";
      doc += tool.input_schema;
      doc += '}';
    }
    doc += ']';
    return doc;
  }();
  return document;
}

}  // namespace vmr::mcp
