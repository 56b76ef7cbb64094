// The `audit` family: five static checks over one C source file of the on-chain program, each
// reporting on standard error.
#include <array>
#include <string>
#include <string_view>

#include "agents/agents.hpp"
#include "agents/audit/audit.hpp"
#include "core/output.hpp"
#include "core/self_exe.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

// The limit handed to read_whole_file for one source file: 64 * 1024 * 1024 = 67,108,864 bytes.
constexpr size_t kAuditSourceCap = 64 * 1024 * 1024;

// Reads the file that `words` names first (relative paths from the working directory), or says
// why it cannot.
Result<std::string> read_audit_source(Args words) {
  // The word list must hold at least one word, because front() has nothing to return on an empty
  // one. run_audit_command keeps this rule by refusing fewer than two arguments before it passes
  // on the rest.
  const std::string path(words.front());
  auto bytes = read_whole_file(path, kAuditSourceCap);
  if (!bytes) {
    eprint("cannot read {}: {}\n", shown_word(path), error_name(bytes.error()));
    return fail(bytes.error());
  }
  // Copying by iterator range keeps the full length, so a zero byte in the file does not cut the
  // text short.
  return std::string(bytes->begin(), bytes->end());
}

// Runs one check over the file and prints its report.
CommandResult run_check(Args words, Result<void> (*check)(std::string_view, std::string&)) {
  // A read failure has been printed by now, so only its error code goes back to the caller.
  auto source = read_audit_source(words);
  if (!source) return fail(source.error());
  std::string report;
  // The result is held until the report is out, so a check that fails still shows what it wrote
  // into `report`.
  CommandResult result = check(*source, report);
  stderr_write(report);
  return result;
}

// The wrappers from here on adapt a check to the handler signature that a table row stores. The
// context goes unused because a check needs only the source text.
CommandResult audit_handlers_command(const Context&, Args words) {
  return run_check(words, audit::audit_handlers);
}
CommandResult audit_sweep_command(const Context&, Args words) {
  return run_check(words, audit::audit_sweep);
}
CommandResult audit_offsets_command(const Context&, Args words) {
  return run_check(words, audit::audit_offsets);
}
CommandResult audit_math_props_command(const Context&, Args words) {
  return run_check(words, audit::audit_math_props);
}
CommandResult audit_xfer_src_command(const Context&, Args words) {
  return run_check(words, audit::audit_xfer_src);
}

// clang-format off
constexpr std::array<Subcommand, 5> kAuditRows = {{
    {.words = {"handlers"}, .handler = audit_handlers_command,
     .usage = "  vmr audit handlers <file.c>   handlers deciding an outcome from an\n"
              "                                unverified account\n"},
    {.words = {"sweep"}, .handler = audit_sweep_command,
     .usage = "  vmr audit sweep    <file.c>   error codes never returned, and numeric\n"
              "                                collisions between them\n"},
    {.words = {"offsets"}, .handler = audit_offsets_command,
     .usage = "  vmr audit offsets  <file.c>   a byte offset guarded by one handler\n"
              "                                and written by another\n"},
    {.words = {"math-props"}, .handler = audit_math_props_command,
     .usage = "  vmr audit math-props <file.c> five math invariants (F1-F6 regression\n"
              "                                tripwire); nonzero exit on regression\n"},
    {.words = {"xfer-src"}, .handler = audit_xfer_src_command,
     .usage = "  vmr audit xfer-src <file.c>   PDA-signed cpi_xfer whose source vault is\n"
              "                                not bound (the cancelord class)\n"},
}};
// clang-format on

constexpr SubcommandTable kAuditTable = {
    .family = "audit",
    .rows = kAuditRows,
    .usage_head = "vmr audit — static analysis of the on-chain C program\n\n",
    .usage_tail = "",
};

void print_audit_usage() { stderr_write(subcommand_usage_text(kAuditTable)); }

}  // namespace

// The span points at a constant array with static lifetime, so callers may keep it.
std::span<const Subcommand> audit_subcommand_rows() { return kAuditRows; }

CommandResult run_audit_command(const Context& ctx, Args args) {
  // Asking for help is a success; the usage text printed below for a wrong call comes with an
  // error.
  if (args.empty() || args[0] == "help" || args[0] == "--help") {
    print_audit_usage();
    return {};
  }
  // This count is tested before the word is looked up, so `audit nonsense` alone gives
  // AuditMissingFile, while `audit nonsense file.c` reaches the lookup.
  if (args.size() < 2) {
    print_audit_usage();
    return fail(Error::AuditMissingFile);
  }
  const Subcommand* row = find_subcommand(kAuditTable, args[0]);
  if (row == nullptr) {
    // An unreadable file is reported before the unknown word.
    if (auto source = read_audit_source(args.subspan(1)); !source) return fail(source.error());
    print_audit_usage();
    return fail(Error::UnknownAuditSubcommand);
  }
  // Dropping the subcommand word leaves the file path first, which is where read_audit_source
  // looks for it.
  return row->handler(ctx, args.subspan(1));
}

}  // namespace vmr
