// The feed state: the part of the shared state that the relay client, the advisor threads and the
// chan and feed panels share: the boards and their threads, a ring of the last 512 posts and a
// ring of 128 for the social and agent panels, the outbox of posts waiting for the relay, the
// posting rate window, the relay's status and identity, the panels' cursors and input lines, and
// the advisor's chat ring and pending input. It lives inside the AppState and shares its lock,
// except the agents-running flag, which is read without it. Every record here is fixed-size, so
// the state is copied from its start image without allocating. The operations on it are in
// tui/feed/feed_state.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/base58.hpp"
#include "tui/state/chat_message.hpp"
#include "tui/state/fixed_text.hpp"
#include "tui/state/ring.hpp"
#include "tui/state/scan_finding.hpp"
#include "tui/state/shared_flag.hpp"

namespace vmr::tui {

inline constexpr size_t kRelayUrlText = 128;

inline constexpr size_t kFeedItemText = 256;
inline constexpr size_t kFeedRingSlots = 512;
inline constexpr size_t kSocialRingSlots = 128;
inline constexpr size_t kOutboxSlots = 8;
inline constexpr size_t kMaxBoards = 13;
inline constexpr size_t kThreadsPerBoard = 5;
inline constexpr size_t kMaxThreads = kMaxBoards * kThreadsPerBoard;  // 65
inline constexpr size_t kThreadRecentPosts = 32;
inline constexpr size_t kBoardNameText = 32;
inline constexpr size_t kThreadTitleText = 64;
// A thread's subject as the relay carries it: as much as one tag value of a post holds.
inline constexpr size_t kThreadSubjectText = 128;
inline constexpr size_t kChanSearchText = 64;  // 63 characters are typed at most
inline constexpr size_t kInputLineText = 256;
inline constexpr size_t kPostsPerWindow = 100;
inline constexpr int64_t kPostWindowSeconds = 3600;
inline constexpr size_t kExpandedPostBits = 128;
inline constexpr uint8_t kNoBoard = 255;

// Who wrote a post (the low 2 bits of FeedItem::role).
inline constexpr uint8_t kRoleUser = 0;
inline constexpr uint8_t kRolePeer = 1;
inline constexpr uint8_t kRoleSystem = 2;
inline constexpr uint8_t kRoleAgent = 3;

// FeedItem::source: the agent kind of an agent's post, or kSourceRelay for a post that came from
// the relay (or the relay store). Any other agent kind is a plain agent.
inline constexpr uint8_t kSourceRisk = 0;
inline constexpr uint8_t kSourceScout = 1;
inline constexpr uint8_t kSourceLocal = 2;  // the advisor posting for the user
inline constexpr uint8_t kSourceSystem = 3;
inline constexpr uint8_t kSourceRelay = 4;

// Who a post is from, read once from its role and source; each view names the kinds its own way.
enum class PostAuthor : uint8_t {
  User,
  Peer,
  System,
  RiskAgent,
  ScoutAgent,
  LocalAgent,
  SystemAgent,
  OtherAgent
};

// FeedItem::status.
inline constexpr uint8_t kStatusReceived = 0;  // received, or a local post
inline constexpr uint8_t kStatusSent = 1;      // sent to the relay, waiting for its OK
inline constexpr uint8_t kStatusAcked = 2;     // acknowledged (or a copy that needs no OK)

// One post, copied by value into the rings and the outbox. A default-constructed item is the
// empty item every producer starts from: a system post (role 2, source 3), everything else zero.
struct FeedItem {
  int64_t time = 0;  // Unix seconds; 0: stamped with the current time when pushed
  uint16_t text_length = 0;
  std::array<char, kFeedItemText> text{};
  uint8_t role = kRoleSystem;
  uint8_t source = kSourceSystem;
  uint8_t board = 0;                // index into the board table; kNoBoard for none
  uint8_t thread = 0;               // the thread's ordinal among its board's threads
  std::array<uint8_t, 8> author{};  // first 8 bytes of the author's key; zero for local posts
  uint8_t reactions = 0;
  uint8_t status = kStatusReceived;

  std::string_view view() const { return {text.data(), text_length}; }
  // Keeps the first 256 bytes of `t`, less a character they would cut; the rest of the buffer is
  // zeroed.
  void set_text(std::string_view t);
};

// The author kind of `item`: its role, and for an agent's post its agent kind.
PostAuthor post_author_kind(const FeedItem& item);

struct ChanBoard {
  FixedText<kBoardNameText> name;  // a tag such as "/defi/"
  uint8_t thread_count = 0;        // at most kThreadsPerBoard
};

struct ChanThread {
  int64_t last_time = 0;  // the last post pushed into it, or its creation
  uint16_t post_count = 0;
  FixedText<kThreadTitleText> title;  // the subject as shown: its first 64 bytes
  // The subject the thread was made with, which its posts carry and received posts are filed by;
  // the shown title is only a cut of it.
  FixedText<kThreadSubjectText> subject;
  uint8_t board = 0;
};

// The feed-ring slots of one thread's most recent posts; a slot may since hold another post,
// which readers check.
struct ThreadRecent {
  std::array<uint16_t, kThreadRecentPosts> slots{};
  uint8_t head = 0;   // next entry, modulo 32
  uint8_t count = 0;  // at most 32
};

// Posts queued for the relay client, taken from the head.
struct RelayOutbox {
  std::array<FeedItem, kOutboxSlots> items{};
  uint8_t head = 0;
  uint8_t count = 0;
};

// The key the relay client signs with. The seed is never kept in the clear: it is stored XOR-ed
// with a random mask and unmasked, by the relay client only, for one signature at a time.
struct RelayIdentity {
  bool present = false;
  std::array<uint8_t, 32> mask{};
  Pubkey public_key;
  std::array<uint8_t, 32> masked_seed{};  // seed XOR mask
};

// What an input line's submitted text becomes.
inline constexpr uint8_t kInputPost = 0;
inline constexpr uint8_t kInputNewBoard = 1;
inline constexpr uint8_t kInputNewThread = 2;

// A one-line text input (the chan input line, the social composer).
struct InputLine {
  FixedText<kInputLineText> text;
  bool open = false;
  uint8_t mode = kInputPost;
};

// View levels of the chan panels.
inline constexpr uint8_t kViewBoards = 0;
inline constexpr uint8_t kViewThreads = 1;
inline constexpr uint8_t kViewPosts = 2;

struct FeedState {
  // Older posts of one board, asked for by the feed's keys and taken by the relay client.
  int64_t history_until = 0;
  bool history_request = false;
  uint8_t history_board = 0;
  uint8_t history_thread = 0;
  bool history_loading = false;  // a history subscription is open

  Ring<FeedItem, kSocialRingSlots> social;
  Ring<FeedItem, kFeedRingSlots> feed;

  std::array<ChanThread, kMaxThreads> threads{};
  uint8_t thread_count = 0;
  std::array<ThreadRecent, kMaxThreads> recent{};  // by thread-table index
  std::array<ChanBoard, kMaxBoards> boards{};
  uint8_t board_count = 0;

  RelayOutbox outbox;
  int64_t rate_window_start = 0;  // Unix seconds
  uint16_t posts_in_window = 0;

  FixedText<kRelayUrlText> relay_url;
  // The service's host name (the settings' service URL) that the federated handles of the
  // Debates tab show; start-up sets it from the application's settings.
  FixedText<kRelayUrlText> service_host;
  bool relay_connected = false;
  RelayIdentity relay_identity;
  bool composer_open = false;  // the social composer takes the keyboard

  // The social feed panel's skin (0..22) and the quick-layout cycle that a key steps through.
  uint8_t social_layout = 0;
  std::array<uint8_t, 3> layout_cycle{1, 4, 2};
  uint8_t layout_cycle_length = 3;
  uint8_t layout_cursor = 0;

  // Navigation of the chan panels.
  uint8_t selected_board = 0;
  uint8_t selected_thread = 0;  // ordinal within the board
  uint8_t view_level = kViewBoards;
  uint16_t selected_post = 0;  // in the boards view: the boards skipped at the top
  std::array<uint64_t, kExpandedPostBits / 64> expanded{};  // one bit per post position
  uint16_t feed_scroll = 0;

  InputLine chan_input;
  InputLine social_composer;
  // The search over the posts view: an open flag and the query.
  bool chan_search_active = false;
  FixedText<kChanSearchText> chan_search;

  // The advisor's next question, handed over by the input line.
  FixedText<kInputLineText> pending_input;
  bool pending_input_new = false;
  uint32_t post_counter = 0;  // submissions of the AI input line
  // How far the AI chat is scrolled back, in lines up from the newest; 0 shows the end.
  uint16_t chat_scroll = 0;

  // Set by start-up before the advisor threads start, cleared at shutdown; they end when it is
  // clear.
  SharedFlag agents_running;
  ChatRing chat;
  // The advisor's scan findings, and the base58 address of the pool it analysed last (for
  // requests that name none).
  FindingsRing findings;
  FixedText<kPubkeyBase58Max> advisor_last_pool;
  // Whether the advisor may post to the boards on its own (a user setting, copied for the threads
  // that cannot read the UiState).
  bool agent_auto_post = false;
};

// The built-in start image that every new AppState copies its feed state from: the seven boards
// "/defi/", "/quant/", "/crypto/", "/meme/", "/nft/", "/alpha/", "/scam/" without threads, empty
// rings whose slots hold the empty item, and the layout cycle 1, 4, 2 at its start.
const FeedState& default_feed_state();

}  // namespace vmr::tui
