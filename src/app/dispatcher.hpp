// Maps the command word to the code that serves it, in a fixed order of byte-exact comparisons.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.hpp"

namespace vmr::app {

inline constexpr size_t kAdvisorQuestionMax = 512;

// A command of the dispatcher's list: its words and those of its subcommands.
struct CommandWords {
  std::vector<std::string_view> words;        // the command word, then its aliases
  std::vector<std::string_view> subcommands;  // every word that selects a subcommand, aliases too
};

// Every command of the list, in the order the words are compared (threads, replies, help, version
// and board names aside).
std::vector<CommandWords> command_list();

// Runs the command that `word` names with `ctx` and the words after it; returns its result
// unchanged. "--help" or "-h" anywhere after a command word prints that command's usage instead.
// A word no command has is a question for the advisor, unless it reads as a mistyped command:
// within two edits of a command word (one for words of three bytes or fewer) and followed by one of
// that command's subcommands, or a subcommand word followed by an address. That line is refused
// with "Error: unknown command '<word>'. Did you mean 'vmr <command> <subcommand>'?" (every
// nearest choice) and UnknownCommand, and the advisor is not asked.
CommandResult dispatch_command(const Context& ctx, std::string_view word, Args rest);

// The one-shot advisor's question: the word (cut to 512 bytes), then each later argument after one
// space while it fits whole; the first that does not fit ends the question.
std::string join_advisor_question(std::string_view word, Args rest);

// The index in `rest` of the first global flag (-n, --network, --url, --rpc-url, --program-id,
// -v, --verbose) written after the command word, skipping the flags in `own_flags` that the
// command's family reads itself; none when there is no such flag.
std::optional<size_t> find_late_global_flag(Args rest,
                                            std::initializer_list<std::string_view> own_flags);

// "Error: '<flag>' is a global flag: put it before the command word, e.g. vmr <flag> [value]
// <word> [first word]" for the flag at `rest[at]`.
void print_late_global_flag(std::string_view word, Args rest, size_t at);

}  // namespace vmr::app
