/*
 * Turns the words of the four market subcommands into structs of checked values. Each reader scans
 * the words against its own option table, then checks that the positional words are there, then
 * parses values in a fixed order, and stops at the first refusal, so one message is printed per
 * run. Options that were not given keep the defaults of the struct. The texts in the results are
 * string views that own nothing, so the words must outlive the struct.
 */
#include "protocol/market/arguments.hpp"

#include <array>

#include "core/numbers.hpp"
#include "core/output.hpp"
#include "pool/args.hpp"

namespace vmr {
namespace {

// An option has to stand in its subcommand's table to be accepted: "--base" is refused as unknown
// here, not taken as short for "--base-price".
constexpr std::array<OptionSpec, 4> kMarketCreateOptions = {{
    {"--base-price", OptionKind::Value},
    {"--supply", OptionKind::Value},
    kKeypairOption,
    kDryRunOption,
}};

// The array's size is part of its type, so a new option needs both a row here and a higher count,
// besides a read in read_option_values or its caller.
constexpr std::array<OptionSpec, 10> kCreateOptionOptions = {{
    {"--oracle", OptionKind::Value},
    {"--threshold", OptionKind::Value},
    {"--condition", OptionKind::Value},
    {"--offset", OptionKind::Value},
    {"--length", OptionKind::Value},
    {"--program", OptionKind::Value},
    {"--expiry", OptionKind::Value},
    {"--supply", OptionKind::Value},
    kKeypairOption,
    kDryRunOption,
}};

constexpr std::array<OptionSpec, 2> kResolveOptions = {{kKeypairOption, kDryRunOption}};

// The oracle is a Value option so that the key after it is taken with it and is not mistaken for
// the slot.
constexpr std::array<OptionSpec, 3> kResolveOptionOptions = {{
    {"--oracle", OptionKind::Value},
    kKeypairOption,
    kDryRunOption,
}};

// Reads the value of `name` into `out` when it was given. A value that is not a decimal of T
// prints `refusal` and gives InvalidArgument.
template <class T>
CommandResult read_number(const ScannedOptions& scanned, std::string_view name, T& out,
                          std::string_view refusal) {
  // An option that was not given is no error: `out` keeps the default it already holds.
  auto text = scanned.value(name);
  if (!text) return {};
  // T sets the range as well as the type. "-1" is refused for a uint64_t supply, while "-2" is
  // accepted for the int64_t expiry.
  auto value = parse_decimal<T>(*text);
  if (!value) {
    stderr_write(refusal);
    return fail(Error::InvalidArgument);
  }
  out = *value;
  return {};
}

Result<ScannedOptions> scan(Args words, std::span<const OptionSpec> specs,
                            const SendingCommand& command) {
  // The command carries its name for the messages and the number of positional words it takes.
  // With 1, the "extra" in "Rain? extra" is refused as unexpected. NoDash keeps a lone "-" from
  // counting as a positional word.
  return scan_send_options(words, 0, specs, command, PositionalWords::NoDash);
}

// The values of create-option's options, each refused in this order when it does not parse.
CommandResult read_option_values(const ScannedOptions& scanned, CreateOptionWords& out) {
  // The order of these reads decides which message the user sees, not the order of typing:
  // "--condition ge --threshold x" is refused for the threshold.
  if (auto r = read_number(scanned, "--threshold", out.threshold, "Error: Invalid threshold\n");
      !r) {
    return r;
  }
  // The condition is a word and not a number, so it cannot go through read_number, but it follows
  // the same rule: when absent, the default in the terms stays.
  if (auto word = scanned.value("--condition")) {
    auto condition = option_condition_from_word(*word);
    if (!condition) {
      stderr_write("Error: Invalid condition. Use gt, lt, eq, gte, lte\n");
      return fail(Error::InvalidArgument);
    }
    out.terms.condition = *condition;
  }
  if (auto r = read_number(scanned, "--offset", out.terms.oracle_offset, "Error: Invalid offset\n");
      !r) {
    return r;
  }
  if (auto r = read_number(scanned, "--length", out.terms.oracle_length, "Error: Invalid length\n");
      !r) {
    return r;
  }
  if (auto r = read_number(scanned, "--program", out.terms.oracle_program,
                           "Error: Invalid program index\n");
      !r) {
    return r;
  }
  if (auto r = read_number(scanned, "--expiry", out.expiry, "Error: Invalid expiry timestamp\n");
      !r) {
    return r;
  }
  // The last read's result is also the result of the whole function, so a refused supply needs no
  // branch of its own.
  return read_number(scanned, "--supply", out.supply, "Error: Invalid supply\n");
}

}  // namespace

Result<CreateMarketWords> read_create_market_words(Args words) {
  auto scanned = scan(words, kMarketCreateOptions, {"vmr market create", 1});
  if (!scanned) return fail(scanned.error());
  // Checked before any option value, so a missing question is reported even when a number is bad
  // too.
  if (scanned->positional().empty()) {
    stderr_write(
        "Error: Question required\n"
        "Usage: vmr market create <question> [options]\n");
    return fail(Error::MissingArgument);
  }
  // Starts out with the defaults, which the reads below replace only where an option was given.
  // "Rain?" alone keeps a base price of 500,000,000 and a supply of 1,000,000,000.
  CreateMarketWords out;
  out.question = scanned->positional().front();
  if (auto r = read_number(*scanned, "--base-price", out.base_price, "Error: Invalid base price\n");
      !r) {
    return fail(r.error());
  }
  if (auto r = read_number(*scanned, "--supply", out.supply, "Error: Invalid supply\n"); !r) {
    return fail(r.error());
  }
  out.flags = send_flags(*scanned);
  return out;
}

Result<CreateOptionWords> read_create_option_words(Args words) {
  auto scanned = scan(words, kCreateOptionOptions, {"vmr market create-option", 1});
  if (!scanned) return fail(scanned.error());
  if (scanned->positional().empty()) {
    stderr_write(
        "Error: Question required\n"
        "Usage: vmr market create-option <question> [options]\n");
    return fail(Error::MissingArgument);
  }
  CreateOptionWords out;
  out.question = scanned->positional().front();
  // Kept as text and not decoded, so a word that is not a key is not refused here.
  out.oracle = scanned->value("--oracle");
  if (auto read = read_option_values(*scanned, out); !read) return fail(read.error());
  // Zero doubles as "not given", so "--threshold 0" gets the same message as no threshold at all.
  // This comes before the expiry check, and with both missing only the threshold is named.
  if (out.threshold == 0) {
    stderr_write("Error: --threshold required\n");
    return fail(Error::MissingArgument);
  }
  // Only zero counts as missing here; a negative timestamp passes and is kept as it is.
  if (out.expiry == 0) {
    stderr_write("Error: --expiry required (unix timestamp)\n");
    return fail(Error::MissingArgument);
  }
  out.flags = send_flags(*scanned);
  return out;
}

Result<ResolveWords> read_resolve_words(Args words) {
  auto scanned = scan(words, kResolveOptions, {"vmr market resolve", 2});
  if (!scanned) return fail(scanned.error());
  const auto& positional = scanned->positional();
  // Both words are required before either is parsed, so a lone bad slot is answered with the usage
  // text and not with "Invalid slot index".
  if (positional.size() < 2) {
    stderr_write(
        "Error: Slot index and outcome required\n"
        "Usage: vmr market resolve <slot_index> <outcome>\n"
        "  outcome: 0 = NO wins (streak broken)\n"
        "           1 = YES wins (streak maintained)\n");
    return fail(Error::MissingArgument);
  }
  auto slot = parse_decimal<uint32_t>(positional[0]);
  if (!slot) {
    stderr_write("Error: Invalid slot index\n");
    return fail(Error::InvalidArgument);
  }
  // Words that do not fit a uint8_t, such as "yes" or "256", stop here. A "2" does parse and is
  // refused by the range check below, with a different message.
  auto outcome = parse_decimal<uint8_t>(positional[1]);
  if (!outcome) {
    stderr_write("Error: Invalid outcome (use 0 or 1)\n");
    return fail(Error::InvalidArgument);
  }
  if (*outcome > 1) {
    stderr_write("Error: Outcome must be 0 (NO wins) or 1 (YES wins)\n");
    return fail(Error::InvalidArgument);
  }
  return ResolveWords{.slot = *slot, .outcome = *outcome, .flags = send_flags(*scanned)};
}

Result<ResolveOptionWords> read_resolve_option_words(Args words) {
  auto scanned = scan(words, kResolveOptionOptions, {"vmr market resolve-option", 1});
  if (!scanned) return fail(scanned.error());
  if (scanned->positional().empty()) {
    stderr_write(
        "Error: Slot index required\n"
        "Usage: vmr market resolve-option <slot_index> --oracle <pubkey>\n"
        "  Anyone can call this — the C program reads the oracle account directly.\n");
    return fail(Error::MissingArgument);
  }
  auto slot = parse_decimal<uint32_t>(scanned->positional().front());
  if (!slot) {
    stderr_write("Error: Invalid slot index\n");
    return fail(Error::InvalidArgument);
  }
  // The oracle is looked for after the slot has parsed, so "x1" without --oracle is refused for
  // its slot.
  auto oracle = scanned->value("--oracle");
  if (!oracle) {
    stderr_write("Error: --oracle <pubkey> required (Pyth price feed, pool address, etc.)\n");
    return fail(Error::MissingArgument);
  }
  // The oracle travels on as text; market_resolve_option decodes it.
  return ResolveOptionWords{.slot = *slot, .oracle = *oracle, .flags = send_flags(*scanned)};
}

}  // namespace vmr
