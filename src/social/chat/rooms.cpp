/*
 * Runs the chat-room subcommands for a login that already holds a token. run_room_command picks
 * the handler by its word; create, invite, join and post send through post_checked, which turns an
 * "error" member of the reply into a failure, while rooms and history call chat_http_call
 * themselves and treat a reply without a usable list as an empty one. A post reads its message
 * from standard input and, given a key, seals it into an event that history opens with the same
 * key and room. The room list and the results of create and post go to standard output, history
 * lines and notices to standard error.
 */
#include "social/chat/rooms.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <optional>
#include <vector>

#include "core/args.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"
#include "core/shell_word.hpp"
#include "core/strings.hpp"
#include "core/wallet_store.hpp"
#include "social/chat/encryption.hpp"

namespace vmr {
namespace {

constexpr size_t kMaxListedRooms = 20;
constexpr size_t kRoomIdCap = 64;
constexpr size_t kRoomNameCap = 32;
constexpr size_t kRoomTopicCap = 64;
constexpr size_t kCreateNameCap = 128;   // escaped
constexpr size_t kCreateTopicCap = 256;  // escaped
constexpr size_t kCreatedLineCap = 128;
constexpr size_t kMaxHistoryEntries = 256;
constexpr size_t kEventFieldCap = 64;
constexpr size_t kEntryBodyCap = 2048;
constexpr size_t kSenderShown = 10;
constexpr size_t kStdinReadSize = 4096;
constexpr size_t kStdinCap = 524288;

// Every word here has a branch in run_room_command; a word added to one place has to be added to
// the other.
constexpr std::array<std::string_view, 9> kRoomWords = {
    "auth", "key", "rooms", "history", "invite", "join", "create", "post", "send"};

// The service base URL + "/vmrchat/rooms/" + `tail`.
std::string rooms_url(const Settings& settings, std::string_view tail) {
  return settings.service_address(kServiceChatRoomsPath) + std::string(tail);
}

// The service base URL + "/vmrchat/rooms/" + the escaped id + `tail`.
std::string escaped_room_url(const Settings& settings, std::string_view escaped_room_id,
                             std::string_view tail) {
  return rooms_url(settings, std::string(escaped_room_id) + std::string(tail));
}

// Takes the id as the user gave it: "!abc:host" with "/join" ends in
// /vmrchat/rooms/%21abc%3Ahost/join.
std::string room_url(const Settings& settings, std::string_view room, std::string_view tail) {
  return escaped_room_url(settings, room_id_escape(room), tail);
}

// The request that a reply answers, as the same failure has a different error for each. A reply
// that is not JSON is ParseError for Create and BadResponse for the rest; an "error" member is
// MessageRefused for Send and ServerError for the rest. Other stands for invite and join.
enum class ReplyOf { Create, Send, Other };

// The check of a create, invite, join or send reply: JSON, an object, no "error" member.
Result<Json> check_reply(std::string_view reply, ReplyOf of) {
  auto root = json_parse(reply);
  if (!root) return fail(of == ReplyOf::Create ? Error::ParseError : Error::BadResponse);
  if (!root->is_object()) return fail(Error::BadResponse);
  // The member fails the call whatever its type, so {"error":null} is a failure too. Only a string
  // is printed, as other types have no text to show.
  if (auto it = root->find("error"); it != root->end()) {
    if (it->is_string()) {
      const std::string& text = it->get_ref<const std::string&>();
      if (of == ReplyOf::Send) {
        print_server_refused(text);
      } else {
        print_server_error(text);
      }
    }
    return fail(of == ReplyOf::Send ? Error::MessageRefused : Error::ServerError);
  }
  return root;
}

// POSTs `body` and checks the reply.
Result<Json> post_checked(const Settings& settings, std::string url, std::string_view body,
                          const ChatLogin& login, ReplyOf of) {
  auto reply = chat_http_call(settings, "POST", std::move(url), login.access_token, body);
  if (!reply) return fail(reply.error());
  // Only create tells an empty reply, which is also what an unreachable service looks like, from
  // one that is not JSON.
  if (of == ReplyOf::Create && reply->empty()) return fail(Error::EmptyResponse);
  return check_reply(*reply, of);
}

// The elements of a reply that is an array, or an object holding an array under one of `names`
// (the first present one that is an array).
const Json* reply_list(const Json& root, std::initializer_list<std::string_view> names) {
  // For {"chunk":5,"messages":[]} the name "chunk" is passed over, as 5 is no array, and
  // "messages" is returned. The pointer leads into `root`, which must outlive it; null means that
  // there is no list.
  if (root.is_array()) return &root;
  for (std::string_view name : names) {
    if (auto list = json_get_array(root, name)) return *list;
  }
  return nullptr;
}

// A field of outside text for the terminal: cut between characters, control bytes replaced.
std::string shown(std::string_view text, size_t cap) {
  // The cap applies to the text as it was received; the cleaning then works on the piece that is
  // left.
  return sanitize_outside_text(utf8_prefix(text, cap));
}

CommandResult cmd_auth(const ChatLogin& login) {
  // A login from a keypair file has no label, so the first 8 characters of its address stand in
  // for one.
  if (!login.label.empty()) {
    eprint("vmrchan: authenticated (wallet: {})\n", shown_wallet_label(login.label));
  } else {
    eprint("vmrchan: authenticated (wallet: {}...)\n", utf8_prefix(login.wallet_address, 8));
  }
  return {};
}

CommandResult cmd_rooms(const Settings& settings, const ChatRoomOptions& options,
                        const ChatLogin& login) {
  auto reply =
      chat_http_call(settings, "GET", rooms_url(settings, options.mine ? "joined" : "public"),
                     login.access_token, std::nullopt);
  if (!reply) {
    eprint("vmrchan: failed to fetch {}rooms ({})\n", options.mine ? "joined " : "",
           error_name(reply.error()));
    return fail(reply.error());
  }
  std::vector<std::string> entries;
  // A reply that does not parse or holds no list is no error here: `entries` stays empty and an
  // array is printed all the same.
  if (auto root = json_parse(*reply)) {
    if (const Json* list = reply_list(*root, {"rooms"})) {
      for (const Json& room : *list) {
        // The cap counts rooms taken, not elements seen: an element that is not an object uses up
        // none of the 20.
        if (entries.size() == kMaxListedRooms) break;
        if (!room.is_object()) continue;
        // A field that is missing or not a string becomes "". Cutting and cleaning come before
        // escaping, so the cut cannot fall inside an escape sequence, and the escaped text may be
        // longer than its cap.
        std::string entry = R"(  {"room_id":")";
        json_write_escaped(entry, shown(json_get_string(room, "room_id").value_or(""), kRoomIdCap));
        entry += R"(","name":")";
        json_write_escaped(entry, shown(json_get_string(room, "name").value_or(""), kRoomNameCap));
        entry += R"(","topic":")";
        json_write_escaped(entry,
                           shown(json_get_string(room, "topic").value_or(""), kRoomTopicCap));
        entry += R"("})";
        entries.push_back(std::move(entry));
      }
    }
  }
  // The comma goes before each entry but the first, so none trails. Without entries the output is
  // "[", an empty line and "]", still a valid empty array.
  std::string out = "[\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ",\n";
    out += entries[i];
  }
  out += "\n]\n";
  stdout_write(out);
  return {};
}

CommandResult cmd_create(const Settings& settings, Args args, const ChatLogin& login) {
  static constexpr OptionSpec kOptions[] = {{"--private", OptionKind::Flag}};
  // The table refuses nothing. The name and the topic are the words that are neither dashed nor
  // the subcommand's own.
  const ScannedOptions scanned = *scan_options(args, 0, kOptions, PositionalWords::NoDash);
  const bool is_private = scanned.has("--private");
  std::vector<std::string_view> words;
  // Drops every word equal to "create", wherever it stands. Of the rest the first is the name and
  // the second the topic, and later ones are ignored: `create lounge late talk` sets the topic
  // "late", so a longer topic has to be quoted in the shell.
  std::ranges::copy_if(scanned.positional(), std::back_inserter(words),
                       [](std::string_view w) { return w != "create"; });
  if (words.empty()) {
    stderr_write("Usage: vmr chan create <name> [topic] [--private]\n");
    return fail(Error::MissingRoomName);
  }
  std::string body = R"({"name":")";
  // The cap measures the escaped form, so a quote in the name takes two of the 128 bytes.
  json_write_escaped_within(body, words[0], kCreateNameCap);
  body += R"(","topic":")";
  json_write_escaped_within(body, words.size() > 1 ? words[1] : "", kCreateTopicCap);
  body += R"(","visibility":")";
  body += is_private ? "private" : "public";
  body += R"("})";

  auto created =
      post_checked(settings, rooms_url(settings, "create"), body, login, ReplyOf::Create);
  // The view leads into *created, which lives to the end of the function. A reply that passed the
  // checks but has no string "room_id" leaves it unset and is reported as NoRoomId.
  std::optional<std::string_view> room_id;
  if (created) {
    if (auto id = json_get_string(*created, "room_id")) room_id = *id;
  }
  if (!room_id) {
    const Error e = created ? Error::NoRoomId : created.error();
    eprint("vmrchan: room creation failed ({})\n", error_name(e));
    return fail(e);
  }
  const std::string line = "Created room: " + sanitize_outside_line(*room_id) + "\n";
  // The length includes the 14 bytes of "Created room: " and the newline, so a cleaned id of up to
  // 113 bytes is shown. A longer one is left out rather than cut, as part of an id would not name
  // the room.
  stdout_write(line.size() > kCreatedLineCap ? "Created.\n" : line);
  return {};
}

// The address of `invite`: the last word after the first that is not empty, not an option and
// not the value of --room or -r.
std::string_view invite_address(Args args) {
  // The scan starts at 1 to pass over the subcommand's word. --room has to be in the table, or in
  // `invite <address> --room <id>` the id would be the last word and be taken for the address.
  static constexpr OptionSpec kOptions[] = {{"--room", OptionKind::Value, "-r"}};
  // The table refuses nothing.
  const ScannedOptions scanned = *scan_options(args, 1, kOptions, PositionalWords::NoDash);
  // An empty result makes cmd_invite print its usage.
  return scanned.positional().empty() ? std::string_view() : scanned.positional().back();
}

// "abcd...wxyz" of an address, for an example line.
std::string shortened(std::string_view address) {
  // Up to 8 characters the two ends would cover or overlap the whole address, so it is given in
  // full. "abcdefghi" becomes "abcd...fghi".
  if (address.size() <= 8) return std::string(address);
  return fmt::format("{}...{}", address.substr(0, 4), address.substr(address.size() - 4));
}

CommandResult cmd_invite(const Settings& settings, Args args, const ChatRoomOptions& options,
                         const ChatLogin& login) {
  const std::string_view address = invite_address(args);
  if (options.room.empty() || address.empty()) {
    // One lock spans both writes, so the usage and its example stay together.
    StderrLock out;
    out.write("Usage: vmr chan invite --room <room_id> <wallet-address>\n");
    out.write(fmt::format("Example: vmr chan invite --room '!abc:{}' {}\n",
                          settings.service_host_port(), shortened(login.wallet_address)));
    return fail(Error::MissingArgument);
  }
  auto invited = post_checked(settings, room_url(settings, options.room, "/invite"),
                              chat_wallet_body(address), login, ReplyOf::Other);
  if (!invited) {
    eprint("vmrchan: invite failed ({})\n", error_name(invited.error()));
    return fail(invited.error());
  }
  // pasted_word_or gets `notes` to write to, so it has to run before the eprint call that prints
  // them.
  std::string notes;
  const std::string pasted_room = pasted_word_or(options.room, "<room_id>", notes);
  eprint("invited {} to {}\n  they still have to join: vmr chan join --room {}\n{}",
         shown_address_word(address), shown_word(options.room), pasted_room, notes);
  return {};
}

CommandResult cmd_join(const Settings& settings, const ChatRoomOptions& options,
                       const ChatLogin& login) {
  if (options.room.empty()) {
    stderr_write("Usage: vmr chan join --room <room_id>\n");
    return fail(Error::MissingRoom);
  }
  // The room is in the URL and the user in the token, so there is nothing more to send; "{}" keeps
  // the body valid JSON, as the content type promises.
  auto joined = post_checked(settings, room_url(settings, options.room, "/join"), "{}", login,
                             ReplyOf::Other);
  if (!joined) {
    eprint("vmrchan: join failed ({})\n  a private room needs an invite from a member first\n",
           error_name(joined.error()));
    return fail(joined.error());
  }
  eprint("joined {}\n", options.room);
  return {};
}

// Standard input in reads of at most 4,096 bytes, until its end, a read error or more than
// 524,288 bytes; the CR and LF bytes at its end removed.
std::string read_message() {
  std::string message;
  std::array<char, kStdinReadSize> buf;
  // The size is tested before each read, so the message can pass the cap by one read: at exactly
  // 524,288 bytes another 4,096 may follow, for at most 528,384.
  while (message.size() <= kStdinCap) {
    const ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
    // A signal that interrupts the read is not the end of the input, so the read is repeated. On
    // any other error the bytes read so far are the message.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message.append(buf.data(), static_cast<size_t>(n));
  }
  // The newline that `echo` adds is not sent, and input made up of line breaks alone counts as an
  // empty message. Breaks inside the text stay.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message;
}

// The body of an encrypted post: "content" holds the encrypted event as JSON text.
Result<std::string> encrypted_body(const Seams& seams, const ChatRoomOptions& options,
                                   std::string_view message) {
  // The state comes from the key and the room id together, so a reader has to give the same pair
  // to open the message.
  auto state = chat_room_state_from_key(options.key, options.room);
  if (!state) return fail(state.error());
  auto sealed = chat_seal(*state, message, seams);
  if (!sealed) return fail(sealed.error());
  // JSON inside JSON: a doubled brace is fmt's way to write one brace, and \" reaches the service
  // as a backslash and a quote, so "content" is a string that itself holds an object. The sealed
  // fields go in unescaped and must therefore hold no quote or backslash, as hex does not.
  return fmt::format(R"({{"content":"{{\"msgtype\":\"m.encrypted\",\"algorithm\":\"megolm.v1\",)"
                     R"(\"session_id\":\"{}\",\"message_index\":{},\"ciphertext\":\"{}\"}}"}})",
                     sealed->session_id, sealed->message_index, sealed->envelope_hex);
}

CommandResult cmd_post(const Settings& settings, const Seams& seams, const ChatRoomOptions& options,
                       const ChatLogin& login) {
  if (options.room.empty()) return fail(Error::MissingRoom);  // the dispatcher asks for it
  const std::string message = read_message();
  if (message.empty()) {
    stderr_write("Error: empty message (pipe message content to stdin)\n");
    return fail(Error::EmptyMessage);
  }
  const bool encrypted = !options.key.empty();
  Result<std::string> body;
  if (encrypted) {
    // The limit concerns reading back, not sending: entry_body puts a marker in place of an
    // encrypted event of more than 2,048 bytes. So this warns and the post goes on.
    if (message.size() > kChatDisplayableMessage) {
      eprint(
          "Warning: {} bytes exceeds the {} this client can display; it will send but read back "
          "as [message too large].\n",
          message.size(), kChatDisplayableMessage);
    }
    body = encrypted_body(seams, options, message);
  } else {
    // Here the body is the event itself, without the "content" wrapper that an encrypted post has.
    std::string plain = R"({"msgtype":"m.text","body":")";
    json_write_escaped(plain, message);
    plain += R"("})";
    body = std::move(plain);
  }
  // A body that could not be sealed ends up in `sent` as an error, so it is reported in the same
  // way as a failed request and nothing is sent.
  Result<Json> sent =
      body ? post_checked(settings, room_send_url(settings, room_id_escape(options.room)), *body,
                          login, ReplyOf::Send)
           : fail(body.error());
  if (!sent) {
    StderrLock out;
    print_post_failed(sent.error());
    if (!encrypted) {
      out.write("  every vmrchat room refuses cleartext — retry with --key <shared-secret>\n");
    }
    return fail(sent.error());
  }
  stdout_write(encrypted ? "ok (encrypted)\n" : "ok\n");
  return {};
}

// One message as history shows it, with both fields already held to their caps. `body` is
// cleartext, an encrypted event as JSON, a "truncated" marker or empty, and entry_text tells these
// apart by looking at the text.
struct HistoryEntry {
  std::string sender;
  std::string body;
};

// One entry's body: its content's "body" text, else its encrypted event in the shape the opener
// reads, else nothing.
std::string entry_body(const Json& event) {
  // Content of any other type, a string included, gives an empty body, which entry_text shows as
  // unreadable.
  auto content = json_get_field(event, "content");
  if (!content || !(*content)->is_object()) return {};
  const Json& c = **content;
  // Cleartext comes first: an event with both "body" and "ciphertext" shows its "body".
  if (auto text = json_get_string(c, "body")) return std::string(utf8_prefix(*text, kEntryBodyCap));
  auto ciphertext = json_get_string(c, "ciphertext");
  if (!ciphertext) return {};
  // An event whose message_index is missing or not an integer is read as index 0.
  std::string index = "0";
  if (auto i = json_get_field(c, "message_index"); i && (*i)->is_number_integer()) {
    index = (*i)->dump();
  }
  std::string body = fmt::format(R"({{"message_index":{},"ciphertext":"{}"}})", index, *ciphertext);
  // An event that is too long is replaced, not cut, since a cut ciphertext could not be opened.
  // The cap covers the JSON around it: with a one-digit index that takes 35 bytes, so a ciphertext
  // of up to 2,013 fits. The marker gives the length of the ciphertext alone.
  if (body.size() > kEntryBodyCap) body = fmt::format(R"({{"truncated":{}}})", ciphertext->size());
  return body;
}

// A reply that does not parse or has no list gives no entries, which cmd_history reports as "(no
// messages)".
std::vector<HistoryEntry> history_entries(std::string_view reply) {
  std::vector<HistoryEntry> entries;
  auto root = json_parse(reply);
  if (!root) return entries;
  const Json* list = reply_list(*root, {"chunk", "messages"});
  if (list == nullptr) return entries;
  for (const Json& event : *list) {
    // The request asks for 50 messages, so this cap matters only when the service sends more than
    // that. Skipped elements do not count towards it.
    if (entries.size() == kMaxHistoryEntries) break;
    if (!event.is_object()) continue;
    HistoryEntry& e = entries.emplace_back();
    e.sender = utf8_prefix(json_get_string(event, "sender").value_or(""), kEventFieldCap);
    e.body = entry_body(event);
  }
  return entries;
}

// What an entry shows after its sender.
std::string entry_text(const HistoryEntry& e, const ChatRoomOptions& options) {
  // Has to come before the fallback at the end: the marker made by entry_body has no "ciphertext"
  // member and would be printed there as if it were the message.
  if (e.body.find("\"truncated\":") != std::string::npos) {
    return ": [message too large for this client to display — " + sanitize_outside_line(e.body) +
           "]";
  }
  if (e.body.empty()) return ": [empty or unreadable event]";
  if (e.body.find("\"ciphertext\"") != std::string::npos) {
    if (options.key.empty()) return ": [encrypted — pass --key to read]";
    // Every failure to open gives the same text, so a wrong key and a damaged event look alike to
    // the reader.
    auto plaintext = chat_open_entry(options.key, options.room, e.body);
    if (!plaintext) return ": [encrypted — not for this key]";
    return ": " + sanitize_outside_line(*plaintext);
  }
  return ": " + sanitize_outside_line(e.body);
}

CommandResult cmd_history(const Settings& settings, const ChatRoomOptions& options,
                          const ChatLogin& login) {
  if (options.room.empty()) {
    stderr_write("Usage: vmr chan history --room <room_id> [--key <shared-secret>|-]\n");
    return fail(Error::MissingRoom);
  }
  auto reply =
      chat_http_call(settings, "GET", room_url(settings, options.room, "/messages?limit=50"),
                     login.access_token, std::nullopt);
  if (!reply) {
    eprint("vmrchan: failed to read room ({})\n", error_name(reply.error()));
    return fail(reply.error());
  }
  const std::vector<HistoryEntry> entries = history_entries(*reply);
  if (entries.empty()) {
    stderr_write("(no messages)\n");
    return {};
  }
  for (const HistoryEntry& e : entries) {
    // One line per message: neither the sender nor the text may begin another.
    eprint("  {}{}\n", sanitize_outside_line(utf8_prefix(e.sender, kSenderShown)),
           entry_text(e, options));
  }
  return {};
}

CommandResult cmd_key(Args args, const ChatRoomOptions& options) {
  // The action is the first of its words after the subcommand's own, wherever the options stand.
  const ScannedOptions scanned = *scan_options(args, 0, {}, PositionalWords::NoDash);
  const std::vector<std::string_view>& words = scanned.positional();
  const auto key_word = std::ranges::find(words, "key");
  // Without the word "key" the search starts at the end and finds nothing, since key_word + 1
  // would step past the end. Words before "key" are not taken for the action.
  const auto action_word =
      std::find_if(key_word == words.end() ? words.end() : key_word + 1, words.end(),
                   [](std::string_view w) { return w == "set" || w == "list" || w == "forget"; });
  const std::string_view action = action_word == words.end() ? "" : *action_word;
  // Missing options are reported before the error at the end, so a mistake in usage gets its usage
  // line. "list" and a missing action have nothing to check.
  if (action == "set" && (options.room.empty() || options.key.empty())) {
    stderr_write("Usage: vmr chan key set --room <id> --key <secret>|- [--wallet W]\n");
    return fail(Error::MissingArgument);
  }
  if (action == "forget" && options.room.empty()) {
    stderr_write("Usage: vmr chan key forget --room <id> [--wallet W]\n");
    return fail(Error::MissingRoom);
  }
  return fail(Error::NoHome);  // no per-user store of room secrets
}

}  // namespace

bool is_room_command_word(std::string_view word) {
  return std::find(kRoomWords.begin(), kRoomWords.end(), word) != kRoomWords.end();
}

CommandResult run_room_command(const Context& ctx, std::string_view word, Args args,
                               const ChatRoomOptions& options, const ChatLogin& login) {
  const Settings& settings = ctx.settings();
  if (word == "auth") return cmd_auth(login);
  if (word == "rooms") return cmd_rooms(settings, options, login);
  if (word == "create") return cmd_create(settings, args, login);
  if (word == "invite") return cmd_invite(settings, args, options, login);
  if (word == "join") return cmd_join(settings, options, login);
  // Two words for one command; it alone needs the seams, which go on to chat_seal.
  if (word == "post" || word == "send") return cmd_post(settings, ctx.seams(), options, login);
  if (word == "history") return cmd_history(settings, options, login);
  if (word == "key") return cmd_key(args, options);
  // Reached by a word that is not in kRoomWords, so a caller that asks is_room_command_word first
  // does not get here.
  eprint("Unknown chan subcommand: {}\n", shown_word(word));
  return fail(Error::InvalidArgument);
}

// Replaces only '!' and ':' and copies the rest, '%' included, so an id that is already escaped
// comes out unchanged.
std::string room_id_escape(std::string_view room_id) {
  std::string out;
  // An escaped character grows by two bytes, so the 8 spare bytes are enough for four of them;
  // more only cost another allocation.
  out.reserve(room_id.size() + 8);
  for (char c : room_id) {
    if (c == '!') {
      out += "%21";
    } else if (c == ':') {
      out += "%3A";
    } else {
      out += c;
    }
  }
  return out;
}

// Expects the id already escaped, unlike room_url, and does not escape it itself.
std::string room_send_url(const Settings& settings, std::string_view escaped_room_id) {
  return escaped_room_url(settings, escaped_room_id, "/send");
}

// Only prints; check_reply supplies the error. The text is the service's, so it is cleaned to a
// single line and cannot begin another one on the terminal.
void print_server_refused(std::string_view text) {
  eprint("vmrchan: server refused the message: {}\n", sanitize_outside_line(text));
}

void print_server_error(std::string_view text) {
  eprint("vmrchan: server error: {}\n", sanitize_outside_line(text));
}

void print_post_failed(Error e) { eprint("vmrchan: post failed ({})\n", error_name(e)); }

}  // namespace vmr
