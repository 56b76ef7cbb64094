// `vmr agent registry`: the agent registry of the Mirelta cluster, a JSON list of registered
// autonomous agents ("AEAs"), each an MCP service of its own. It lists them, probes each one over
// MCP (also as a daily health check for a scheduler, whose status tells whether every agent
// answered), and runs a coding task with one agent's tools added to the coding agent's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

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

// How many entries that do not read a registry reply names; the rest are counted.
inline constexpr size_t kRegistryUnreadableNamed = 8;
// A registry name is shown in at most this many bytes, as `vmr ops --registry` shows it.
inline constexpr size_t kRegistryNameShown = 20;
// A programId longer than an address is shown shortened, as `vmr ops --registry` shows one.
inline constexpr size_t kRegistryProgramIdShown = 44;

// One entry of the registry: an agent, or a deployed program, with its name.
struct RegistryEntry {
  std::string name;
  std::string program_id;
  size_t number = 0;  // its place in the registry's list, counted from 1
};

// A registry reply as read: the entries that read, in order, and the elements that did not.
struct RegistryDocument {
  size_t elements = 0;  // every element of the list, read or not
  std::vector<RegistryEntry> entries;
  size_t unreadable = 0;  // elements that are no entry
  // The first kRegistryUnreadableNamed of them, each as "entry <n> (<what it holds>) does not
  // read: <why>", <n> counting the elements from 1; outside text in them is made safe to show.
  std::vector<std::string> unreadable_named;
};

// Reads a registry reply, the one reader of every view of the registry. Its shapes: an object
// whose "services" or "programs" is an array, or a bare array; each element an object whose
// "programId" and "name" are texts that are not empty, other members ignored. An element of any
// other form is no entry: it is counted and named, never dropped silently. An object holding both
// "services" and "programs" does not say which list is the registry: neither is read, and the
// reply is named as an entry that does not read is. A reply of any other shape gives the line
// that says so: "registry response was not valid JSON", "unexpected registry shape" (neither an
// object nor an array), "no services[] in registry response", "services is not an array",
// "programs is not an array".
std::expected<RegistryDocument, std::string_view> read_registry_document(std::string_view body);

// The named string member of a JSON object; the empty text when `value` is no object or the
// member is missing or no string.
std::string_view json_object_string_field(const Json& value, std::string_view name);

// Appends an agent's MCP address to `out`: the cluster's site URL, "/mcp", "/" and the programId.
// NoSpaceLeft (and `out` unchanged) when the address would pass kRegistryMcpUrlCap bytes.
Result<void> format_registry_mcp_url(const Settings& settings, std::string& out,
                                     std::string_view program_id);

// A registry name as the views show it: its first kRegistryNameShown bytes (no character cut),
// made safe to show.
std::string registry_shown_name(std::string_view name);

// Prints "DEGRADED — <count> agent(s) not responding on MCP (exit 1).\n".
void print_degraded_notice(size_t count);

// The registry usage text (507 bytes with the default cluster URL).
std::string registry_usage_text(const Settings& settings);

// The words after "registry": help, list [--tools], daily, run <name> <task words>. A registry
// that cannot be fetched or is not the registry's shape fails every word with the transport's
// error, HttpError, BadResponse (a reply over kRegistryReplyCap) or BadResponseShape; one with
// entries that do not read fails them too (BadResponseShape) after naming each in a DEGRADED
// line, `list` and `daily` after showing the entries that read, `run` before anything runs. Two
// entries of one name are named in a DEGRADED line too: `list` and `daily` fail so, and `run` of
// that name before any agent is asked. `daily` fails (CommandFailed) when an agent does not
// answer. `run` takes the entry by its name alone; it fails with MissingArgument without its two
// words, AgentNotFound when no entry has the name, BadResponseShape when the agent's entry gives
// no MCP address, and CommandFailed when the run itself fails (it has said why).
CommandResult run_registry_command(const Context& ctx, Args words);

}  // namespace vmr::agent
