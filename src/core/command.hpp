// The shape every command handler shares: it receives the command's Context (its settings, resolved
// by the entry point) and the arguments after its command word (views into the process arguments,
// valid until exit), and returns success or an error. A command
// family dispatches its subcommands through a SubcommandTable, whose rows also carry the family's
// usage text, so that the two cannot drift apart; each subcommand handler receives the words
// after its subcommand word.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"

namespace vmr {

using Args = std::span<const std::string_view>;
using CommandResult = Result<void>;

// One subcommand of a family: the words that select it, its handler, and its part of the family's
// usage text.
struct Subcommand {
  std::array<std::string_view, 3> words;  // the name first, then its aliases; empty: unused
  // Receives the family's Context and the words after the subcommand word.
  CommandResult (*handler)(const Context& ctx, Args words);
  std::string_view section;  // a heading line printed before `usage` when the row opens a section
  // The row's lines of the usage text as printed, with the empty line that follows them where the
  // text has one.
  std::string_view usage;
};

// A family's subcommands and the parts of its usage text around their lines.
struct SubcommandTable {
  std::string_view family;           // as in "Unknown <family> subcommand: <word>"
  std::span<const Subcommand> rows;  // compared in order with the first word; the first match wins
  std::string_view usage_head;       // the usage text before the rows' lines
  std::string_view usage_tail;       // and after them
};

// usage_head, then each row's section and usage, in order, then usage_tail.
std::string subcommand_usage_text(const SubcommandTable& table);

// The row that `word` selects, or null when no row has that word.
const Subcommand* find_subcommand(const SubcommandTable& table, std::string_view word);

// Runs a family's command: no word, "help" or "--help" print the usage text and succeed; the word
// of a row runs its handler with `ctx` and the words after it; any other word prints "Unknown
// <family> subcommand: <word>\n", the usage text and, when a row's word is within a slip of it,
// "Did you mean 'vmr <family> <row word>'?", and gives InvalidArgument.
CommandResult run_subcommand(const Context& ctx, Args args, const SubcommandTable& table);

// The handler of a command family that this build does not carry yet: one clear line, then
// CommandFailed.
CommandResult command_not_available(std::string_view family);

}  // namespace vmr
