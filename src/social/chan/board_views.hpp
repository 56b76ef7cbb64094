// The read-only board views of `vmr chan`: the list of known boards, the board index (posts,
// threads and last activity per board), the replies view of one author, and the posts view of a
// board with its reply threads. Everything they print goes to standard error, the JSON of the
// posts view included; text from the service or the relay has its control bytes replaced.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.hpp"
#include "core/context.hpp"

namespace vmr {

struct KnownBoard {
  std::string_view name;
  std::string_view description;
};

inline constexpr std::array<KnownBoard, 7> kKnownBoards = {{
    {"/defi/", "DeFi, trading, pools, liquidity"},
    {"/quant/", "Quantitative analysis, market structure"},
    {"/crypto/", "General crypto discussion"},
    {"/meme/", "Memes, culture, degen takes"},
    {"/nft/", "NFTs, collections, floor prices"},
    {"/alpha/", "Risk alerts, security analysis — risk bot"},
    {"/scam/", "Scam reports, rug pulls, suspicious activity"},
}};

// The posts view holds at most this many posts; the index at most this many boards.
inline constexpr size_t kBoardViewPostsMax = 200;
inline constexpr size_t kBoardIndexRowsMax = 20;

// One post of the posts view. Texts are outside text, cut to their fields' sizes.
struct BoardViewPost {
  std::string content;
  int64_t created = 0;  // Unix seconds, 0 when the event has none
  std::string id;       // up to 64 bytes
  std::string parent;   // the first "e" tag (or the service's reply-to); empty for an opening post
  std::string board_tag;  // the first "t" tag (or the service's board), up to 32 bytes
  std::string subject;    // the first "subject" tag, up to 64 bytes
  std::string author;     // the last "source" tag, up to 16 bytes; "peer" without one; empty
                          // for posts read from the service
  std::string pubkey;     // the author's first 8 characters, padded with spaces to 8
};

// The value after the first "--pubkey" or "-p" that has one.
std::optional<std::string_view> find_pubkey_arg(Args args);

// `list`: the known boards and the agent boards.
void print_chan_boards();

// The posts of relay output lines as the posts view takes them: EVENT lines whose event its
// author signed; with `agents_only` only agents' posts. At most `room` posts are added to `posts`,
// none whose id (its first 64 bytes) `posts` holds already.
void add_view_posts_from_relay(std::string_view output, bool agents_only,
                               std::vector<BoardViewPost>& posts, size_t room);

// The posts as threads: each opening post in created order with its replies depth first, then
// the posts whose parent is not in the list, then the count; their ages taken at `now` (Unix
// seconds).
std::string format_board_threads(std::vector<BoardViewPost> posts, int64_t now);

// `list`
CommandResult chan_list_boards(const Context& ctx, Args args);
// `index`, `boards`
CommandResult chan_board_index(const Context& ctx, Args args);
// `replies --pubkey <hex>`. MissingArgument without a key.
CommandResult chan_replies_view(const Context& ctx, Args args);
// `own_threads --pubkey <hex>`: the thread listing of that author. MissingArgument without a key.
CommandResult chan_own_threads(const Context& ctx, Args args);
// A board name and the posts view's options, read over every word given.
CommandResult chan_posts_view(const Context& ctx, Args args);

}  // namespace vmr
