/*
 * Turns stored records into feed posts and opens the store that supplies them. Opening replays the
 * records through a StoreFeed, which maps a record's tag to a board number and pushes its post
 * under the state lock. A damaged file is renamed and the open tried once more.
 */
#include "tui/feed/history_store.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "core/output.hpp"
#include "core/strings.hpp"
#include "core/user_dirs.hpp"
#include "tui/feed/feed_state.hpp"

namespace vmr::tui {
namespace {

std::string file_name_of(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

void StoreFeed::push(const vmr::FeedItem& stored) {
  FeedItem item;
  item.time = stored.time;
  item.set_text(stored.text);
  item.role = stored.role;
  item.source = stored.kind;
  item.board = stored.board;
  item.thread = 0;
  item.author = stored.author;
  item.status = kStatusReceived;
  StateLock held(state_);
  FeedState& feed = state_.feed;
  // Posts go in with ordinal 0, so only a board with no threads needs one made: two stored posts
  // of one board share a single thread.
  if (file_threads_ && item.board < feed.board_count && feed.boards[item.board].thread_count == 0) {
    (void)tui_chan_create_thread(held, feed, item.board, kStoredPostsThread);
  }
  tui_feed_push(held, feed, item);
}

uint8_t StoreFeed::board_number(std::string_view tag) {
  if (tag.empty()) return 0;
  // The lookup is exact and boards keep shortened names, so an uncut long tag would never match
  // its board and would add another one each time.
  tag = utf8_prefix(tag, kBoardNameText);
  StateLock held(state_);
  FeedState& feed = state_.feed;
  if (auto board = tui_find_board(held, feed, tag)) return *board;
  return tui_add_board(held, feed, tag).value_or(0);
}

std::optional<std::string> board_history_path() {
  auto dir = ensure_user_config_dir();
  if (!dir) return std::nullopt;
  auto path = user_config_file(kBoardHistoryFile);
  if (!path) return std::nullopt;
  return *path;
}

bool tui_open_board_history(AppState& state, ChanStore& store, const std::string& path) {
  auto opened = chan_store_open(store, path);
  if (!opened && opened.error() == Error::InvalidFormat) {
    const std::string aside = path + ".bad-" + std::to_string(state.seams.now_unix_seconds());
    // If the rename fails, the first error stands and is reported below.
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
      eprint("vmrchan store: damaged file set aside as {}\n", file_name_of(aside));
      opened = chan_store_open(store, path);
    }
  }
  if (!opened) {
    eprint("vmrchan store: not opened ({}); history from the relay only\n",
           error_name(opened.error()));
    return false;
  }
  (void)::fchmod(store.file.get(), 0600);
  (void)chan_store_compact(store);  // a failure is reported by the compaction itself
  // Compaction's result is ignored, so the store itself tells whether loading can go on.
  if (!store.open) return false;
  StoreFeed feed(state, /*file_threads=*/true);
  chan_store_load(store, feed);
  return true;
}

}  // namespace vmr::tui
