#include "app/cli.hpp"

#include <new>
#include <optional>
#include <string>

#include "app/dispatcher.hpp"
#include "app/usage_text.hpp"
#include "core/args.hpp"
#include "core/base58.hpp"
#include "core/config.hpp"
#include "core/context.hpp"
#include "core/global_flags.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/send_engine.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"

namespace vmr::app {
namespace {

// Local state of the flag parser; the commitment, priority fee and compute budget are checked
// and then dropped.
struct ParsedFlags {
  bool help = false;
  bool version = false;
  bool verbose = false;
  bool dry_run = false;
  std::optional<std::string_view> network, rpc_url, program_id, keypair, commitment;
  bool priority_fee_given = false;
  bool compute_budget_given = false;
  size_t command_index = 0;  // index of the command word; == args.size() when there is none
};

enum class Flag {
  None,
  Help,
  Version,
  Verbose,
  DryRun,
  Network,
  RpcUrl,
  ProgramId,
  Keypair,
  Commitment,
  PriorityFee,
  ComputeBudget
};

Flag classify(std::string_view arg) {
  if (arg.starts_with("--")) {
    if (arg == "--help") return Flag::Help;
    if (arg == "--version") return Flag::Version;
    if (arg == "--verbose") return Flag::Verbose;
    if (arg == "--dry-run") return Flag::DryRun;
    if (arg == "--network") return Flag::Network;
    if (arg == "--rpc-url" || arg == "--url") return Flag::RpcUrl;
    if (arg == "--program-id") return Flag::ProgramId;
    if (arg == "--keypair") return Flag::Keypair;
    if (arg == "--commitment") return Flag::Commitment;
    if (arg == "--priority-fee") return Flag::PriorityFee;
    if (arg == "--compute-budget") return Flag::ComputeBudget;
    return Flag::None;
  }
  if (arg.size() == 2 && arg[0] == '-') {
    switch (arg[1]) {
      case 'h':
        return Flag::Help;
      case 'v':
        return Flag::Version;
      case 'n':
        return Flag::Network;
      case 'k':
        return Flag::Keypair;
      default:
        return Flag::None;
    }
  }
  return Flag::None;
}

Result<ParsedFlags> parse_flags(std::span<const std::string_view> args) {
  ParsedFlags f;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    Flag flag = classify(args[i]);
    if (flag == Flag::None) break;
    switch (flag) {
      case Flag::Help:
        f.help = true;
        continue;
      case Flag::Version:
        f.version = true;
        continue;
      case Flag::Verbose:
        f.verbose = true;
        continue;
      case Flag::DryRun:
        f.dry_run = true;
        continue;
      default:
        break;
    }
    // A flag followed by another option stands without its value, as one standing last does:
    // `-k -n devnet` must not read "-n" as the key pair and run elsewhere than asked.
    if (i + 1 >= args.size() || looks_like_option(args[i + 1])) {
      // `--keypair -user.json` most likely meant a file: say how to write one.
      const bool dash_path = flag == Flag::Keypair && i + 1 < args.size() &&
                             reads_as_dash_path(args[i + 1]) && classify(args[i + 1]) == Flag::None;
      print_option_needs_value(args[i], {}, dash_path ? std::optional(args[i + 1]) : std::nullopt);
      return fail(Error::MissingArgument);
    }
    const std::string_view flag_word = args[i];
    std::string_view value = args[++i];
    switch (flag) {
      case Flag::Network:
        if (!is_flag_network(value)) {
          print_invalid_network(value);
          return fail(Error::InvalidArgument);
        }
        f.network = value;
        break;
      case Flag::RpcUrl:
        if (!is_endpoint_url(value)) {
          stderr_write(invalid_url_text("RPC", value));
          return fail(Error::InvalidArgument);
        }
        f.rpc_url = value;
        break;
      case Flag::ProgramId:
        f.program_id = value;
        break;
      case Flag::Keypair:
        f.keypair = value;
        break;
      case Flag::Commitment:
        if (value != "processed" && value != "confirmed" && value != "finalized") {
          eprint("Error: Invalid commitment '{}'. Must be: processed, confirmed, or finalized\n",
                 shown_word(value));
          return fail(Error::InvalidArgument);
        }
        f.commitment = value;
        break;
      case Flag::PriorityFee: {
        auto v = parse_decimal<uint64_t>(value);
        if (!v) {
          print_invalid_option_value(flag_word, value);
          return fail(v.error());
        }
        f.priority_fee_given = true;
        break;
      }
      case Flag::ComputeBudget: {
        auto v = parse_decimal<uint32_t>(value);
        if (!v) {
          print_invalid_option_value(flag_word, value);
          return fail(v.error());
        }
        f.compute_budget_given = true;
        break;
      }
      default:
        break;
    }
  }
  f.command_index = i;
  return f;
}

// Resolves the program id from the flag or VELMOR_PROGRAM_ID into `g`. A text that does not
// decode stops the program: running against a program the user did not ask for could send funds
// astray.
Result<void> resolve_program_id(const Settings& settings, const ParsedFlags& f, GlobalFlags& g) {
  std::string text;
  if (f.program_id) {
    text = std::string(*f.program_id);
  } else if (auto env = settings.variable(Setting::ProgramId)) {
    text = std::move(*env);
  } else {
    return {};
  }
  auto key = pubkey_from_base58(text);
  if (!key) {
    eprint("Error: invalid program id '{}'\n", shown_address_word(text));
    return fail(Error::InvalidArgument);
  }
  g.program_id = *key;
  return {};
}

}  // namespace

void print_usage(const Settings& settings) {
  std::string text = "Velmor CLI - Solana AMM Client v";
  text += kVersion;
  std::string body(kUsageBody);
  const std::string_view marker = "{program_id}";
  if (auto at = body.find(marker); at != std::string::npos) {
    body.replace(at, marker.size(), to_base58(default_program_id()));
  }
  text += body;
  text += redact_url(settings.service_address(kServiceDocsPath));
  text += "\n";
  stderr_write(text);
}

void print_version() {
  eprint("Velmor CLI v{}\n", kVersion);
  eprint("g++ {}\n", __VERSION__);
  eprint("Program ID: {}\n", to_base58(default_program_id()));
}

void print_error(Error e) { eprint("error: {}\n", error_name(e)); }

void print_error_message(std::string_view text) { eprint("Error: {}\n", text); }

void print_dry_run_before_command() {
  stderr_write(
      "Error: --dry-run must come AFTER the subcommand, e.g.\n"
      "  vmr wallet send <dest> <amount> --dry-run\n"
      "Given before it, this flag would be ignored and the transaction WOULD be sent.\n");
}

void print_unknown_flag(std::string_view word) {
  eprint("Error: unknown flag '{}'. Run `vmr --help` for the global flags.\n", shown_word(word));
}

uint8_t exit_status_for_error(Error e) {
  if (is_network_error(e)) return 2;
  switch (e) {
    case Error::Interrupted:  // Ctrl-C, as a shell reports a program ended by SIGINT
      return 130;
    case Error::AccountNotFound:
    case Error::TransactionFailed:
    case Error::SimulationFailed:
    case Error::InsufficientBalance:
    case Error::ProgramError:
      return 3;
    default:
      return 1;
  }
}

int run_entry(std::span<const std::string_view> args, const Settings& settings,
              const Seams& seams) {
  try {
    set_colour_off(!settings.value(Setting::NoColor).empty());
    return run(args, settings, seams);
  } catch (const std::bad_alloc&) {
    print_error(Error::OutOfMemory);
    return 1;
  }
}

int run(std::span<const std::string_view> args, const Settings& settings, const Seams& seams) {
  // `settings` were taken once, at start; the Context carries them and the seams to the command.
  auto parsed = parse_flags(args);
  if (!parsed) {
    print_error(parsed.error());
    return 1;
  }
  const ParsedFlags& f = *parsed;
  if (f.version) {
    print_version();
    return 0;
  }
  if (f.help) {
    print_usage(settings);
    return 0;
  }
  if (f.command_index == args.size()) {
    // Flags without a command word show the usage and fail; no arguments at all is a plain ask.
    print_usage(settings);
    return args.empty() ? 0 : 1;
  }

  GlobalFlags g;
  g.verbose = f.verbose;
  g.network = f.network;
  g.rpc_url = f.rpc_url;
  g.keypair_path = f.keypair;

  if (auto r = resolve_program_id(settings, f, g); !r) {
    print_error(r.error());
    return 1;
  }
  // An endpoint variable with another scheme stops every command, as the flag does: any of them
  // may hand it to curl.
  if (auto r = check_endpoint_settings(settings); !r) {
    print_error(r.error());
    return 1;
  }
  // Nor does one of a list of words hold another word: no command reads a network the user did
  // not name.
  if (auto r = check_word_settings(settings); !r) {
    print_error(r.error());
    return 1;
  }
  if (f.dry_run) {
    print_dry_run_before_command();
    return 1;
  }
  if (f.priority_fee_given || f.compute_budget_given || f.commitment) {
    stderr_write(
        "Note: --priority-fee/--compute-budget/--commitment are not forwarded to subcommands; "
        "pass them after the subcommand if it supports them.\n");
  }
  std::string_view word = args[f.command_index];
  if (word.size() > 1 && word[0] == '-') {
    print_unknown_flag(word);
    return 1;
  }
  // Resolved once for every command. A configuration that does not resolve is not reported here:
  // it is the command's, reported where the command takes its configuration, and a command that
  // takes none runs without it.
  std::string notes;
  auto config = load_config(g, settings, &notes);
  Context ctx{std::move(config), std::move(notes), settings};
  ctx.set_seams(seams);
  auto result = dispatch_command(ctx, word, args.subspan(f.command_index + 1));
  // Ctrl-C while a transaction was pending ends as an interrupt, however the command took it.
  const bool interrupted = send_interrupted();
  if (!result) {
    // No command fails silently: the error's name always closes its output.
    print_error(result.error());
    return exit_status_for_error(interrupted ? Error::Interrupted : result.error());
  }
  return interrupted ? exit_status_for_error(Error::Interrupted) : 0;
}

}  // namespace vmr::app
