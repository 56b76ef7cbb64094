// `vmr agent registry`: the agent registry of the Mirelta cluster, a JSON list of registered
// autonomous agents ("AEAs"), each an MCP service of its own. It lists them, probes each one over
// MCP (also as a daily health check for a scheduler, whose status tells whether every agent
// answered), and runs a coding task with one agent's tools added to the coding agent's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/command.hpp"
#include "core/error.hpp"
#include "core/json_util.hpp"

namespace vmr::agent {

inline constexpr uint32_t kRegistryFetchTimeoutMs = 15000;
inline constexpr uint32_t kRegistryProbeTimeoutMs = 20000;
// What is read of the registry document and of each probe's reply.
inline constexpr size_t kRegistryReplyCap = 1024 * 1024;
// An agent's MCP address is built in at most this many bytes.
inline constexpr size_t kRegistryMcpUrlCap = 256;

// The named string member of a JSON object; the empty text when `value` is no object or the
// member is missing or no string.
std::string_view json_object_string_field(const Json& value, std::string_view name);

// Appends an agent's MCP address to `out`: the cluster's site URL, "/mcp", "/" and the programId.
// NoSpaceLeft (and `out` unchanged) when the address would pass kRegistryMcpUrlCap bytes.
Result<void> format_registry_mcp_url(const Settings& settings, std::string& out,
                                     std::string_view program_id);

// Prints "DEGRADED — <count> agent(s) not responding on MCP (exit 1).\n".
void print_degraded_notice(size_t count);

// The registry usage text (507 bytes with the default cluster URL).
std::string registry_usage_text(const Settings& settings);

// The words after "registry": help, list [--tools], daily, run <name> <task words>. Only `daily`
// fails (CommandFailed) when an agent does not answer or the registry cannot be read; the other
// words report their trouble and succeed.
CommandResult run_registry_command(const Context& ctx, Args words);

}  // namespace vmr::agent
