// The boards' history between runs: the relay history store (social/store/store.hpp) as the
// terminal application uses it. Start-up opens the store file in the per-user folder, compacts it
// and loads its records into the feed before the relay thread starts; the relay thread then
// writes every event it files into the feed, reads a board's records back when older posts are
// asked for, and takes the seen keys and the newest time from it. Shutdown closes it after the
// relay thread has ended.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "social/store/store.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

inline constexpr std::string_view kBoardHistoryFile = "chan_history.bin";
// The title of the thread that start-up files a board's stored posts under: the store keeps no
// thread, so without one the posts would be in no thread the panels show.
inline constexpr std::string_view kStoredPostsThread = "earlier posts";

// The application's feed as the store sees it; each call takes the state lock itself.
class StoreFeed final : public ChanFeed {
 public:
  // With `file_threads`, a post of a board without threads first gets the board a thread titled
  // kStoredPostsThread (start-up's load); without, posts go to the board's first thread, if any.
  StoreFeed(AppState& state, bool file_threads) : state_(state), file_threads_(file_threads) {}

  void push(const vmr::FeedItem& item) override;
  uint8_t board_number(std::string_view tag) override;

 private:
  AppState& state_;
  bool file_threads_;
};

// The store's path in the per-user folder, the folder made (0700) when missing; none without a
// home folder.
std::optional<std::string> board_history_path();

// Opens the store at `path` (a new file: mode 0600 and a header of no records; an old one is set
// to 0600), compacts it and loads its records into the state's feed. A file that fails the
// store's checks is set aside beside it as "<path>.bad-<unix time>" and a new one is made in its
// place. What happened is said on standard error (start-up hands those lines to the event log):
// "vmrchan store: damaged file set aside as <name>" or, when no store could be opened,
// "vmrchan store: not opened (<error>); history from the relay only". True when the store is open.
bool tui_open_board_history(AppState& state, ChanStore& store, const std::string& path);

}  // namespace vmr::tui
