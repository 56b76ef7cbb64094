#include "tui/feed/relay_intake.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/crypto.hpp"
#include "core/fixed_format.hpp"
#include "core/hex.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/strings.hpp"
#include "social/chan/escape.hpp"
#include "social/chan/event.hpp"
#include "tui/feed/feed_state.hpp"

namespace vmr::tui {
namespace {

constexpr size_t kCanonicalCapacity = 4096;
constexpr size_t kOwnCanonicalCapacity = 2048;
constexpr size_t kOwnEventCapacity = 2048;
constexpr size_t kTagsCapacity = 384;
constexpr uint16_t kKindBoard = 40;
constexpr uint16_t kKindMessage = 42;

// The received fields of an event that passed the board's check.
struct VerifiedEvent {
  int64_t created_at = 0;
  int64_t kind = 0;
  std::array<uint8_t, 32> pubkey{};
  std::string content;
  const Json* tags = nullptr;
};

// Steps 1 to 5 of the intake: the event, the third element of the message, must be one its author
// signed, by the one check of relay events (social/chan/event.hpp), its preimage within 4096
// bytes.
std::optional<VerifiedEvent> verify_event(const Json& root) {
  if (!root.is_array() || root.size() < 3 || !root[2].is_object()) return std::nullopt;
  const Json& event = root[2];
  if (!relay_event_is_authentic(event, kCanonicalCapacity)) return std::nullopt;
  VerifiedEvent out;
  out.kind = event.at("kind").get<int64_t>();
  out.created_at = event.at("created_at").get<int64_t>();
  if (!hex_decode_exact(event.at("pubkey").get_ref<const std::string&>(), out.pubkey)) {
    return std::nullopt;
  }
  out.content = event.at("content").get<std::string>();
  out.tags = &event.at("tags");
  return out;
}

// The event's board tag (its last "t") and subject.
void scan_tags(const Json& tags, std::string& board, std::optional<std::string>& subject) {
  if (!tags.is_array()) return;
  for (const Json& tag : tags) {
    if (!tag.is_array() || tag.size() < 2 || !tag[0].is_string() || !tag[1].is_string()) continue;
    const std::string& name = tag[0].get_ref<const std::string&>();
    if (name == "t") {
      board = tag[1].get<std::string>();
    } else if (name == "subject") {
      subject = tag[1].get<std::string>();
    }
  }
}

// Content as the feed shows it: tab and line feed kept, other control bytes and DEL removed, at
// most 256 bytes (one more is gathered, so that set_text sees a character the cut falls in).
void set_feed_text(FeedItem& item, std::string_view content) {
  std::array<char, kFeedItemText + 1> text{};
  size_t n = 0;
  for (char c : content) {
    if (n == text.size()) break;
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\t' && c != '\n') || b == 0x7F) continue;
    text[n++] = c;
  }
  item.set_text(std::string_view(text.data(), n));
}

// The board a name denotes, compared as the table stores names (their first 32 bytes).
std::optional<uint8_t> board_named(const StateLock& held, const FeedState& feed,
                                   std::string_view name) {
  return tui_find_board(held, feed, utf8_prefix(name, kBoardNameText));
}

// The ordinal of the board's thread with `subject` (as subjects are stored, cut at 128 bytes),
// creating the thread when there is none; 0 when it cannot be created.
uint8_t thread_for_subject(const StateLock& held, FeedState& feed, uint8_t board,
                           std::string_view subject) {
  const std::string_view stored = utf8_prefix(subject, kThreadSubjectText);
  uint8_t ordinal = 0;
  for (size_t i = 0; i < feed.thread_count; ++i) {
    if (feed.threads[i].board != board) continue;
    if (feed.threads[i].subject.view() == stored) return ordinal;
    ++ordinal;
  }
  if (!tui_chan_create_thread(held, feed, board, stored)) return 0;
  return static_cast<uint8_t>(feed.boards[board].thread_count - 1);
}

void take_board_announcement(RelaySession& session, const VerifiedEvent& event) {
  const Json content = Json::parse(event.content, nullptr, false);
  if (!content.is_object()) return;
  auto name = content.find("name");
  if (name == content.end() || !name->is_string()) return;
  const std::string& text = name->get_ref<const std::string&>();
  StateLock held(session.state);
  FeedState& feed = session.state.feed;
  if (!board_named(held, feed, text)) tui_add_board(held, feed, text);
}

// Files a message in the feed; the board tag it was filed under, or none.
std::optional<std::string> take_message(RelaySession& session, const VerifiedEvent& event) {
  std::string tag;
  std::optional<std::string> subject;
  scan_tags(*event.tags, tag, subject);
  if (tag.empty()) return std::nullopt;

  FeedItem item;
  item.time = event.created_at;
  set_feed_text(item, event.content);
  item.role = kRolePeer;
  item.source = kSourceRelay;
  std::copy_n(event.pubkey.begin(), item.author.size(), item.author.begin());
  item.status = kStatusReceived;

  StateLock held(session.state);
  FeedState& feed = session.state.feed;
  auto board = board_named(held, feed, tag);
  if (!board && tag.size() >= 3 && tag.front() == '/' && tag.back() == '/') {
    board = tui_add_board(held, feed, tag);
  }
  if (!board) return std::nullopt;
  item.board = *board;
  item.thread = subject ? thread_for_subject(held, feed, *board, *subject) : 0;
  tui_feed_push(held, feed, item);
  return tag;
}

// Keeps a message that went into the feed in the history store, once the state lock is let go.
void store_message(RelaySession& session, const Json& event, const VerifiedEvent& verified,
                   std::string_view tag) {
  if (session.store == nullptr) return;
  vmr::FeedItem stored;
  stored.role = kRolePeer;
  stored.kind = kSourceRelay;
  const ChanStoreEvent record{.id = event["id"].get_ref<const std::string&>(),
                              .author = event["pubkey"].get_ref<const std::string&>(),
                              .board = tag,
                              .content = verified.content,
                              .created_at = verified.created_at};
  chan_store_append(*session.store, stored, record);
  session.newest_stored_time = session.store->newest;
}

}  // namespace

std::optional<std::array<uint8_t, 32>> parse_hex_key(std::string_view text) {
  std::array<uint8_t, 32> out{};
  if (!hex_decode_exact(text, out)) return std::nullopt;
  return out;
}

std::optional<size_t> json_find_key_value(std::string_view json, std::string_view key) {
  std::string needle = "\"";
  needle += key;
  needle += "\":";
  const size_t at = json.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  size_t i = at + needle.size();
  while (i < json.size() && (json[i] == ' ' || json[i] == '\t')) ++i;
  return i;
}

std::string_view relay_source_text(uint8_t role, uint8_t source) {
  switch (role & 3) {
    case kRoleUser:
      return "user";
    case kRolePeer:
      return "peer";
    case kRoleSystem:
      return "system";
    default:
      break;
  }
  switch (source) {
    case kSourceRisk:
      return "agent:risk";
    case kSourceScout:
      return "agent:scout";
    case kSourceSystem:
      return "agent:system";
    default:
      return "agent";
  }
}

void relay_intake_event(RelaySession& session, std::string_view message) {
  const Json root = Json::parse(message, nullptr, false);
  if (root.is_discarded()) return;
  auto event = verify_event(root);
  if (!event) return;
  const auto& id = root[2]["id"].get_ref<const std::string&>();
  if (chan_seen_check(session.seen, chan_event_key(id))) return;
  if (event->kind == kKindBoard) {
    take_board_announcement(session, *event);
  } else if (event->kind == kKindMessage || event->kind == kKindNote) {
    if (auto tag = take_message(session, *event)) store_message(session, root[2], *event, *tag);
  }
}

namespace {

// One queued post taken from the outbox with what its tags need.
struct OutboxPost {
  FeedItem item;
  std::string board;                   // empty: none
  std::optional<std::string> subject;  // its thread's, as received
};

// The head of the outbox, or none when it is empty.
std::optional<OutboxPost> take_outbox_head(RelaySession& session) {
  StateLock held(session.state);
  FeedState& feed = session.state.feed;
  RelayOutbox& box = feed.outbox;
  if (box.count == 0) return std::nullopt;
  OutboxPost post;
  post.item = box.items[box.head];
  box.head = static_cast<uint8_t>((box.head + 1) % kOutboxSlots);
  --box.count;
  if (post.item.board < feed.board_count) {
    post.board = std::string(feed.boards[post.item.board].name.view());
  }
  if (auto index = tui_find_thread(held, feed, post.item.board, post.item.thread)) {
    post.subject = std::string(feed.threads[*index].subject.view());
  }
  return post;
}

// The tags of a post in a 384-byte buffer: board, subject and source as far as they exist.
Result<std::string_view> post_tags(std::span<char, kTagsCapacity> buffer, const OutboxPost& post) {
  // Escaped as `chan post` escapes its tags, so both roads sign the same event for one post.
  const std::string b = escape_tag_value(post.board);
  const std::string s = post.subject ? escape_tag_value(*post.subject) : std::string();
  const std::string_view x = relay_source_text(post.item.role, post.item.source);
  const bool has_board = !post.board.empty();
  if (has_board && post.subject) {
    return format_fixed(buffer, R"([["t","{}"],["subject","{}"],["source","{}"]])", b, s, x);
  }
  if (has_board) return format_fixed(buffer, R"([["t","{}"],["source","{}"]])", b, x);
  if (post.subject) return format_fixed(buffer, R"([["subject","{}"],["source","{}"]])", s, x);
  return format_fixed(buffer, R"([["source","{}"]])", x);
}

// Signs the post with the unmasked seed and sends it; the id of what was sent.
Result<Sha256Digest> sign_and_send(WsConnection& conn, const OutboxPost& post,
                                   const SecretBytes<32>& seed, int64_t now) {
  const std::string content = escape_content(post.item.view());
  std::array<char, kTagsCapacity> tags_buffer{};
  auto tags = post_tags(tags_buffer, post);
  if (!tags) return fail(tags.error());

  auto keypair = keypair_from_seed(seed.span());
  if (!keypair) return fail(keypair.error());
  auto event =
      sign_event(*keypair, now, kKindMessage, std::string(*tags), content, kOwnCanonicalCapacity);
  if (!event) return fail(event.error());

  std::array<char, kOwnEventCapacity> json{};
  FixedBufferWriter writer(json);
  if (auto r = write_event_json(writer, *event); !r) return fail(r.error());
  std::array<char, kEventFrameCapacity> frame_buffer{};
  auto frame = format_event_frame(frame_buffer, writer.text());
  if (!frame) return fail(frame.error());
  if (auto r = relay_send(conn, *frame); !r) return fail(r.error());
  return event->id;
}

uint32_t be32(std::span<const uint8_t> b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

}  // namespace

namespace {

// The slot of the oldest local, not yet sent copy of `item` in the feed ring, if one is there.
std::optional<uint16_t> find_local_copy(const FeedState& feed, const FeedItem& item) {
  const auto& ring = feed.feed;
  constexpr std::array<uint8_t, 8> kNoAuthor{};
  for (size_t k = 0; k < ring.count; ++k) {
    const FeedItem& shown = ring.oldest(k);
    if (shown.status == kStatusReceived && shown.author == kNoAuthor && shown.role == item.role &&
        shown.board == item.board && shown.thread == item.thread && shown.view() == item.view()) {
      return static_cast<uint16_t>(&shown - ring.slots.data());
    }
  }
  return std::nullopt;
}

}  // namespace

void relay_send_outbox(RelaySession& session, WsConnection& conn) {
  for (;;) {
    const int64_t now = session.state.seams.now_unix_seconds();
    if (now <= session.last_send_time) return;
    auto post = take_outbox_head(session);
    if (!post) return;
    if (post->item.text_length == 0) continue;

    SecretBytes<32> seed;
    bool present = false;
    {
      StateLock held(session.state);
      const RelayIdentity& identity = session.state.feed.relay_identity;
      present = identity.present;
      for (size_t i = 0; present && i < seed.bytes.size(); ++i) {
        seed.bytes[i] = identity.masked_seed[i] ^ identity.mask[i];
      }
    }
    if (!present) {
      tui_log(session.state, 1, "vmrchan: send failed");
      return;
    }
    auto id = sign_and_send(conn, *post, seed, now);
    if (!id) {
      tui_log(session.state, 1, "vmrchan: send failed");
      return;
    }

    session.last_send_time = now;
    uint16_t slot = 0;
    {
      StateLock held(session.state);
      FeedState& feed = session.state.feed;
      if (auto local = find_local_copy(feed, post->item)) {
        // The poster showed it already: that copy now waits for the relay's OK.
        slot = *local;
        feed.feed.slots[slot].status = kStatusSent;
      } else {
        slot = feed.feed.head;
        FeedItem sent = post->item;
        sent.time = now;
        sent.status = kStatusSent;
        tui_feed_push(held, feed, sent);
      }
    }
    // The relay's echo of this event is then dropped as a duplicate.
    const uint64_t prefix = (uint64_t{be32(*id)} << 32) | be32(std::span(*id).subspan(4));
    if (prefix != 0) chan_seen_check(session.seen, prefix);
    session.acks[session.ack_head] = RelayAck{be32(*id), slot, true};
    session.ack_head = static_cast<uint8_t>((session.ack_head + 1) % kRelayAcks);
  }
}

}  // namespace vmr::tui
