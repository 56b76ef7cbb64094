// Two smaller views of `vmr ops`: the coding-agent processes (`vmr agent`) running on this host,
// read from the process table, and the Mirelta cluster's agent registry (`vmr ops --registry`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/settings.hpp"

namespace vmr::ops {

// One row of the local scan. No source fills the optional fields yet.
struct LocalAgent {
  std::string command_line;  // as ps prints it, cut to 120 bytes
  uint64_t elapsed = 0;      // seconds since the process started
  int32_t pid = 0;
  std::optional<uint64_t> idle;
  std::optional<float> burn;
  std::optional<uint32_t> tools;
};

enum class ProgramStatus { Running = 0, Idle = 1, Working = 2, Failed = 3, Unqueried = 4 };

struct RegistryProgram {
  std::string program_id;
  std::string name;
  std::optional<uint64_t> last_slot;
  std::optional<std::vector<uint32_t>> activity;
  std::optional<uint32_t> transactions;
  ProgramStatus status = ProgramStatus::Unqueried;
};

// The rows of `ps -eo pid=,etimes=,args=` output whose program's base name is "vmr" and whose
// second word is "agent".
std::vector<LocalAgent> ops_parse_local_agents(std::string_view ps_output);

// Runs ps (its output capped at 4 MiB, its exit status not examined) and reads it; the start
// error when ps cannot be run.
Result<std::vector<LocalAgent>> ops_scan_local_agents();

// Appends the local-agents block; none: the scan failed.
void ops_print_local_agents(std::string& out, const std::vector<LocalAgent>* agents,
                            uint16_t width);

// A registry reply as the view shows it: its programs, and the entries that did not read, named
// in the DEGRADED lines (the first few, as agent::read_registry_document names them, and their
// count).
struct RegistryListing {
  std::vector<RegistryProgram> programs;
  size_t unreadable = 0;
  std::vector<std::string> unreadable_named;
};

// The registry's entries in the registry's shapes, read by the one reader of the registry
// (agent::read_registry_document), each program unqueried. None for a reply that is not a
// registry: not a JSON document, or not of its shapes.
std::optional<RegistryListing> ops_parse_registry(std::string_view body);

uint32_t ops_count_programs_by_status(const std::vector<RegistryProgram>& programs,
                                      ProgramStatus status);

// The `--registry` frame, with the note before it. `listing` is none when the registry could not
// be fetched or read; the frame is DEGRADED then, and when an entry did not read; `local` none
// when the scan failed.
std::string ops_registry_frame(const std::optional<RegistryListing>& listing,
                               const std::vector<LocalAgent>* local, int64_t taken_at_s,
                               uint16_t width);

// Fetches the registry, scans this host and writes the frame to standard output. Fails when the
// write fails, and after the frame when the registry is DEGRADED: ServerUnreachable when it could
// not be fetched, BadResponse when its reply is not a registry or holds an entry that does not
// read. The settings and the frame's time are those of `ctx`.
Result<void> ops_registry_view(const Context& ctx, uint16_t width);

}  // namespace vmr::ops
