// What the relay history store needs of the terminal application's feed: a place to push the posts
// it loads or reads back, and the board table that gives each board tag its number. The terminal
// application implements ChanFeed over its own state; the store never sees that state, only this.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vmr {

inline constexpr size_t kFeedTextMax = 256;
inline constexpr size_t kBoardTableMax = 13;
inline constexpr size_t kBoardTagMax = 32;

// One post of the terminal application's feed, as far as the store reads and writes it.
struct FeedItem {
  int64_t time = 0;                 // Unix seconds; 0: the feed stamps the current time
  std::string text;                 // at most kFeedTextMax bytes
  uint8_t role = 0;                 // 0..3
  uint8_t kind = 0;                 // 0..4
  uint8_t board = 0;                // index into the board table
  uint32_t thread = 0;              // thread ordinal, linked by the feed
  std::array<uint8_t, 8> author{};  // the first 8 bytes of the author's key
};

// The terminal application's feed. Each call takes the application's state lock itself.
class ChanFeed {
 public:
  virtual ~ChanFeed() = default;
  // Pushes an item into the feed ring (tui_feed_push).
  virtual void push(const FeedItem& item) = 0;
  // The number of the board `tag` in the board table (see board_table_number).
  virtual uint8_t board_number(std::string_view tag) = 0;
};

// A board tag's number in a board table of at most kBoardTableMax tags in insertion order: its
// index; a tag not yet there is added while the table has room. An empty tag, and one that finds
// no place, give 0.
uint8_t board_table_number(std::vector<std::string>& table, std::string_view tag);

}  // namespace vmr
