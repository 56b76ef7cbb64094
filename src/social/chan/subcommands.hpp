// The subcommands of `vmr chan`: one row each, its words, its handler and its lines of the usage
// text, which is generated from the rows. run_chan_command (social.hpp) routes a command line to
// them: the board words go to chan_board_command, the chat-room words log in first (an unknown word
// is refused before that).
#pragma once

#include <string>
#include <string_view>

#include "core/command.hpp"
#include "social/chat/rooms.hpp"

namespace vmr {

// The family's table. A board row's handler receives the words after its word; a room row's
// (chan_room_command) the whole argument list.
const SubcommandTable& chan_subcommands();

// The whole usage text of `vmr chan`.
std::string chan_usage_text();

// What the dispatcher reads before routing: the chat-room options, the wallet to log in with, and
// the subcommand word (the first non-empty word that is neither an option nor an option's value).
struct ChanCommandLine {
  ChatRoomOptions room;
  std::string_view wallet;  // --wallet, -w
  bool help = false;        // --help or -h anywhere
  std::string_view word;    // empty when there is none
  // --key, -k given as "-" or with no word after it (none, or another of these options): the
  // room's secret is read from standard input.
  bool key_from_stdin = false;
};
ChanCommandLine scan_chan_command_line(Args args);

// The board subcommands, routed by the first word: a board row's handler with the words after it,
// any other word (a board name such as "/defi/", or an option) the posts view with every word.
CommandResult chan_board_command(const Context& ctx, Args args);

// A chat-room command: a word that no room command takes prints "Unknown chan subcommand: <word>"
// and the usage text and gives InvalidArgument before anything is read or sent; any other logs in
// (with --wallet, else the global --keypair or VELMOR_KEYPAIR, else the wallet store), then runs
// the word's room command.
CommandResult chan_room_command(const Context& ctx, Args args);

}  // namespace vmr
