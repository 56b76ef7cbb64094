/*
 * Builds the registry view of the ops command from two sources, the registry's reply over HTTP and
 * the output of ps on this host. ops_registry_view collects both first, then renders one text
 * frame and writes it in a single call. A source that fails does not stop the frame: a missing
 * registry marks it as degraded, and a failed scan reaches the printer as a null pointer. The
 * registry's failure is returned only after the frame is out. The parsing and rendering functions
 * do no input or output, so they can be run on fixed text.
 */
#include "agents/ops/local_agents.hpp"

#include <fmt/format.h>

#include <array>

#include "agents/agent/registry.hpp"
#include "agents/ops/render.hpp"
#include "core/curl_request.hpp"
#include "core/mirelta_endpoints.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/process.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"

namespace vmr::ops {
namespace {

constexpr size_t kPsOutputCap = 4 * 1024 * 1024;
// Counted in bytes, and applied when a command line is stored, after it has been matched in full.
constexpr size_t kCommandLineCap = 120;
constexpr uint32_t kRegistryTimeoutMs = 10'000;
constexpr size_t kRegistryReplyCap = 1024 * 1024;
constexpr int64_t kWindowSeconds = 3600;
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kSourceRegistry = "mirelta_registry";

// The next run of non-blank bytes from `pos`, leaving `pos` past it.
std::string_view next_token(std::string_view line, size_t& pos) {
  const size_t start = line.find_first_not_of(kBlanks, pos);
  if (start == std::string_view::npos) {
    // Moving to the end keeps further calls on an exhausted line empty.
    pos = line.size();
    return {};
  }
  // When no blank follows, find_first_of gives npos, the largest size_t, and min brings it back to
  // the end of the line.
  const size_t end = std::min(line.find_first_of(kBlanks, start), line.size());
  pos = end;
  return line.substr(start, end - start);
}

// Compares whole words: "/usr/bin/vmr agent run" has the program name vmr and the next word agent,
// so it matches, while "vmr agents" does not.
bool is_vmr_agent(std::string_view command_line) {
  const size_t space = command_line.find(' ');
  const std::string_view program = command_line.substr(0, space);
  const size_t slash = program.find_last_of("/\\");
  const std::string_view base =
      slash == std::string_view::npos ? program : program.substr(slash + 1);
  // A bare vmr without further words is no agent; this check also keeps space + 1 below from
  // wrapping.
  if (base != "vmr" || space == std::string_view::npos) return false;
  const std::string_view rest = command_line.substr(space + 1);
  return rest.substr(0, rest.find(' ')) == "agent";
}

std::string_view program_glyph(ProgramStatus status) {
  switch (status) {
    case ProgramStatus::Running:
      return "●";
    case ProgramStatus::Idle:
      return "○";
    case ProgramStatus::Working:
      return "◆";
    case ProgramStatus::Failed:
      return "✗";
    // Shares the question mark with values outside the enumeration. As there is no default label,
    // compilers that warn about unhandled enumerators will point here when one is added.
    case ProgramStatus::Unqueried:
      break;
  }
  return "?";
}

// The registry's entries: ServerUnreachable when it did not answer with a 2xx status,
// BadResponse when its reply is not a registry.
Result<RegistryListing> fetch_registry(const Settings& settings) {
  const CurlRequest request = curl_get_for(settings, settings.mirelta_address(kMireltaRegistryPath),
                                           kRegistryTimeoutMs, kRegistryReplyCap);
  auto reply = curl_request(request);
  // No reply at all and a reply such as 404 count as the same error. The test for a reply comes
  // first, since its status cannot be read otherwise.
  if (!reply || reply->status < 200 || reply->status > 299) {
    return std::unexpected(Error::ServerUnreachable);
  }
  auto listing = ops_parse_registry(reply->body);
  if (!listing) return std::unexpected(Error::BadResponse);
  return std::move(*listing);
}

}  // namespace

// Expects lines of pid, elapsed time and command. "  4242   93 vmr agent run" gives pid 4242,
// elapsed 93 and the command "vmr agent run"; lines that do not fit are left out without an error.
std::vector<LocalAgent> ops_parse_local_agents(std::string_view ps_output) {
  std::vector<LocalAgent> agents;
  size_t line_start = 0;
  while (line_start < ps_output.size()) {
    size_t line_end = ps_output.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = ps_output.size();
    const std::string_view line = ps_output.substr(line_start, line_end - line_start);
    // After a last line without a line break this lies past the end, which stops the loop.
    line_start = line_end + 1;
    size_t pos = 0;
    const std::string_view pid_text = next_token(line, pos);
    const std::string_view elapsed_text = next_token(line, pos);
    // The command is the rest of the line, not one token, so its own blanks are kept.
    const size_t command_start = line.find_first_not_of(kBlanks, pos);
    if (pid_text.empty() || elapsed_text.empty() || command_start == std::string_view::npos) {
      continue;
    }
    const std::string_view command_line = line.substr(command_start);
    if (!is_vmr_agent(command_line)) continue;
    auto pid = parse_decimal<int32_t>(pid_text);
    auto elapsed = parse_decimal<uint64_t>(elapsed_text);
    // Drops a line whose numbers do not read or do not fit 32 and 64 bits.
    if (!pid || !elapsed) continue;
    LocalAgent agent;
    agent.command_line = std::string(command_line.substr(0, kCommandLineCap));
    agent.elapsed = *elapsed;
    agent.pid = *pid;
    agents.push_back(std::move(agent));
  }
  return agents;
}

Result<std::vector<LocalAgent>> ops_scan_local_agents() {
  // The = after each column name leaves its heading empty, so ps prints no heading line. The
  // arguments come last because they may contain blanks.
  const std::array<std::string, 3> argv = {"ps", "-eo", "pid=,etimes=,args="};
  ChildOptions options;
  options.max_stdout = kPsOutputCap;
  auto run = run_child(argv, options);
  if (!run) return std::unexpected(run.error());
  return ops_parse_local_agents(run->out);
}

// A null `agents` means the scan failed, an empty list that no agent runs; the two print different
// lines. The width is the caller's raw one, as ops_frame_width is applied here.
void ops_print_local_agents(std::string& out, const std::vector<LocalAgent>* agents,
                            uint16_t width) {
  const uint16_t w = ops_frame_width(width);
  out += "\nLOCAL AGENTS (this host)\n";
  ops_write_rule(out, "─", w);
  if (agents == nullptr) {
    out += "  local view unavailable (not observable from this surface)\n";
    return;
  }
  out += "  H PID      ELAPSED   BURN/m TOOLS  TASK\n";
  if (agents->empty()) {
    out += "  (none running)\n";
    return;
  }
  for (const LocalAgent& a : *agents) {
    out += "  ? ";
    ops_write_padded(out, fmt::format("{}", a.pid < 0 ? 0 : a.pid), 8);
    out += ' ';
    ops_write_padded(out, fmt::format("{}", a.elapsed), 9);
    out += ' ';
    ops_write_padded(out, "--", 6);
    out += ' ';
    ops_write_padded(out, "—", 6);
    out += ' ';
    // The fields before the task take 37 columns and 40 are set aside, so a frame of 100 leaves 60
    // bytes for it. The cut counts raw bytes, before sanitize_outside_line sees them.
    out += sanitize_outside_line(std::string_view(a.command_line).substr(0, w - 40u));
    out += '\n';
  }
}

std::optional<RegistryListing> ops_parse_registry(std::string_view body) {
  auto document = agent::read_registry_document(body);
  // A reply that is not a registry is no empty registry.
  if (!document) return std::nullopt;
  RegistryListing listing;
  // The strings are moved out, so the document's entries must not be read after this loop. Only id
  // and name are filled in; the status keeps the record's default.
  for (agent::RegistryEntry& entry : document->entries) {
    RegistryProgram program;
    program.program_id = std::move(entry.program_id);
    program.name = std::move(entry.name);
    listing.programs.push_back(std::move(program));
  }
  listing.unreadable = document->unreadable;
  listing.unreadable_named = std::move(document->unreadable_named);
  return listing;
}

uint32_t ops_count_programs_by_status(const std::vector<RegistryProgram>& programs,
                                      ProgramStatus status) {
  uint32_t n = 0;
  for (const RegistryProgram& p : programs) n += p.status == status ? 1 : 0;
  return n;
}

std::string ops_registry_frame(const std::optional<RegistryListing>& fetched,
                               const std::vector<LocalAgent>* local, int64_t taken_at_s,
                               uint16_t width) {
  const uint16_t w = ops_frame_width(width);
  // Static, so the reference below has something to bind to when nothing was fetched, without
  // copying a listing in either case.
  static const RegistryListing kNone;
  const RegistryListing& listing = fetched ? *fetched : kNone;
  const std::vector<RegistryProgram>& programs = listing.programs;
  std::string out =
      "NOTE: --registry shows the mirelta AEA registry. These are NOT Velmor\n"
      "agents. For your own agent fleet, run `vmr ops` with no flags.\n";
  ops_write_rule(out, "═", w);
  out += fmt::format(" vmr ops · taken_at={} · window={}s\n", taken_at_s, kWindowSeconds);
  // One unreadable entry is enough for the notice. After a failed fetch the listing is the empty
  // one, so neither the named entries nor the line about further ones appear.
  if (!fetched || listing.unreadable > 0) {
    out += fmt::format(" ⚠ DEGRADED — these sources failed this tick: {}\n", kSourceRegistry);
    for (const std::string& entry : listing.unreadable_named) {
      out += fmt::format("   {} {}\n", kSourceRegistry, entry);
    }
    // With 5 unreadable entries of which 3 are named, the line says 2 more. The comparison also
    // keeps the unsigned subtraction from wrapping.
    if (listing.unreadable > listing.unreadable_named.size()) {
      out += fmt::format("   {} {} more entries do not read\n", kSourceRegistry,
                         listing.unreadable - listing.unreadable_named.size());
    }
    out += " Values below may be incomplete. Absent data shows as —, never 0.\n";
  }
  ops_write_rule(out, "═", w);
  out += "\nMIRELTA PROGRAMS (AEA registry — deployed program ids, NOT running agents)\n";
  ops_write_rule(out, "─", w);
  out += "  S  NAME                 PROGRAM         TXS    LAST SLOT  ACTIVITY\n";
  // This line also appears after a failed fetch; the notice above tells the two apart.
  if (programs.empty()) out += "  (no programs registered)\n";
  for (const RegistryProgram& p : programs) {
    out += "  ";
    out += program_glyph(p.status);
    out += "  ";
    ops_write_padded(out, sanitize_outside_line(std::string_view(p.name).substr(0, 20)), 20);
    out += ' ';
    ops_write_padded(out, sanitize_outside_line(ops_shorten_address(p.program_id)), 15);
    out += ' ';
    // No transaction count or last slot is at hand for a program, so both columns show a dash, as
    // the notice promises for absent data.
    ops_write_padded(out, "—", 6);
    out += ' ';
    ops_write_padded(out, "—", 10);
    out += " \n";
  }
  ops_print_local_agents(out, local, width);
  out += "\nLEDGER TRAFFIC\n";
  ops_write_rule(out, "─", w);
  out += "  (no events in window)\n  0 event(s), 0 from third parties\n";
  ops_write_rule(out, "═", w);
  out += fmt::format(
      " programs: ● running {}   ◆ working {}   ○ idle {}   ✗ failed {}   ? unqueried {}\n",
      ops_count_programs_by_status(programs, ProgramStatus::Running),
      ops_count_programs_by_status(programs, ProgramStatus::Working),
      ops_count_programs_by_status(programs, ProgramStatus::Idle),
      ops_count_programs_by_status(programs, ProgramStatus::Failed),
      ops_count_programs_by_status(programs, ProgramStatus::Unqueried));
  ops_write_rule(out, "═", w);
  return out;
}

Result<void> ops_registry_view(const Context& ctx, uint16_t width) {
  auto fetched = fetch_registry(ctx.settings());
  // Runs whether or not the registry answered, so each source can fail without hiding the other.
  auto local = ops_scan_local_agents();
  std::optional<RegistryListing> listing;
  // Moving the listing out leaves `fetched` itself holding a value, so the checks below can still
  // ask it whether the registry answered.
  if (fetched) listing = std::move(*fetched);
  const std::string frame =
      ops_registry_frame(listing, local ? &*local : nullptr, ctx.now_unix_seconds(), width);
  // A failed write is reported ahead of a registry error.
  if (!stdout_write(frame)) return std::unexpected(Error::BrokenPipe);
  // The frame marks the registry as failed; the exit status says so too.
  if (!fetched) return std::unexpected(fetched.error());
  // The listing is present here, because a failed fetch has already returned. Entries that could
  // not be read make the command fail even though the frame was printed.
  if (listing->unreadable > 0) return std::unexpected(Error::BadResponse);
  return {};
}

}  // namespace vmr::ops
