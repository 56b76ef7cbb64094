// The chat-room commands of the chan family: list, create, invite to and join rooms, post a
// message sealed with the room's shared secret, read a room's history, show the login. Every
// request carries the login's token and goes through chat_http_call. Standard output receives only
// the rooms listing, "Created room: ...", "ok (encrypted)" and "ok"; everything else goes to
// standard error, text from the service sanitized on its way.
#pragma once

#include <string>
#include <string_view>

#include "core/command.hpp"
#include "core/error.hpp"
#include "social/chat/login.hpp"

namespace vmr {

// The chan dispatcher's options that the room commands read (empty: not given).
struct ChatRoomOptions {
  std::string_view room;  // --room, -r
  std::string_view key;   // --key, -k: the room's shared secret
  bool mine = false;      // --mine: `rooms` lists the joined rooms
};

// The largest message a reader of this client shows; a longer one is sent with a warning.
inline constexpr size_t kChatDisplayableMessage = 976;

// Whether `word` names a room command: auth, key, rooms, history, invite, join, create, post,
// send. The dispatcher answers any other word after the login with its own usage text.
bool is_room_command_word(std::string_view word);

// Runs the room command `word` for a logged-in user. `args` is the chan command's whole argument
// list (options and their values included), as the commands pick their words from it. Post and
// send read the message from standard input. A word that is not a room command prints "Unknown
// chan subcommand: <word>\n" and gives InvalidArgument. The requests follow the settings of `ctx`;
// an encrypted post draws its nonce from its random source.
CommandResult run_room_command(const Context& ctx, std::string_view word, Args args,
                               const ChatRoomOptions& options, const ChatLogin& login);

// The room id with every "!" written as "%21" and every ":" as "%3A".
std::string room_id_escape(std::string_view room_id);
// The service base URL + "/vmrchat/rooms/" + the escaped id + "/send".
std::string room_send_url(const Settings& settings, std::string_view escaped_room_id);

// "vmrchan: server refused the message: <text>\n", the text sanitized.
void print_server_refused(std::string_view text);
// "vmrchan: server error: <text>\n", the text sanitized.
void print_server_error(std::string_view text);
// "vmrchan: post failed (<Name>)\n"
void print_post_failed(Error e);

}  // namespace vmr
