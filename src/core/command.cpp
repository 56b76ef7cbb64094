/*
 * Sends a family's first word to its handler and builds the usage text from the same rows that the
 * lookup searches. Rows are tried before the built-in help words, so a row named "help" would take
 * precedence. A handler's result is returned unchanged, while an unmatched word ends in
 * InvalidArgument after the messages are printed.
 */
#include "core/command.hpp"

#include "core/output.hpp"
#include "core/settings.hpp"
#include "core/suggest.hpp"

namespace vmr {
namespace {

const Subcommand* find_row(std::span<const Subcommand> rows, std::string_view word) {
  for (const Subcommand& row : rows) {
    for (std::string_view w : row.words) {
      // Unused word slots are empty, so without the first test an empty argument would select the
      // first row that has a spare slot.
      if (!w.empty() && w == word) return &row;
    }
  }
  return nullptr;
}

}  // namespace

const Subcommand* find_subcommand(const SubcommandTable& table, std::string_view word) {
  return find_row(table.rows, word);
}

std::string subcommand_usage_text(const SubcommandTable& table) {
  std::string text(table.usage_head);
  for (const Subcommand& row : table.rows) {
    text += row.section;
    text += row.usage;
  }
  text += table.usage_tail;
  return text;
}

CommandResult run_subcommand(const Context& ctx, Args args, const SubcommandTable& table) {
  if (args.empty()) {
    stderr_write(subcommand_usage_text(table));
    return {};
  }
  const std::string_view word = args[0];
  if (const Subcommand* row = find_row(table.rows, word)) return row->handler(ctx, args.subspan(1));
  if (word == "help" || word == "--help") {
    stderr_write(subcommand_usage_text(table));
    return {};
  }
  eprint("Unknown {} subcommand: {}\n", table.family, shown_word(word));
  stderr_write(subcommand_usage_text(table));
  // Last, where the eye lands after the usage text.
  print_subcommand_suggestion(table.family, word, table.rows);
  return fail(Error::InvalidArgument);
}

CommandResult command_not_available(std::string_view family) {
  eprint("Error: the '{}' commands are not available in this build yet\n", family);
  return fail(Error::CommandFailed);
}

}  // namespace vmr
