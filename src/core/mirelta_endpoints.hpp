// The paths of the Mirelta cluster's site that the program calls, each appended to the cluster's
// base URL setting (mirelta_url in core/settings.hpp). The cluster is a network outside the
// product: its registry lists autonomous agents, each an MCP service of its own.
#pragma once

#include <string_view>

namespace vmr {

// GET, no authentication: {"services": [{"name", "programId", ...}, ...]}.
inline constexpr std::string_view kMireltaRegistryPath = "/api/aea/registry";
// POST MCP JSON-RPC, followed by "/" and an agent's programId: that agent's tools.
inline constexpr std::string_view kMireltaMcpPath = "/mcp";
// The name service's page, where a .mirl name is registered to the wallet that will own it.
inline constexpr std::string_view kMireltaNamesPagePath = "/names";

}  // namespace vmr
