// The boards' history store as start-up opens it: a new file, a damaged one set aside, one that
// cannot be opened, and the records of an earlier run loaded into the feed.
#include "tui/feed/history_store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/captured_stderr.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"
#include "tui/feed/feed_state.hpp"

namespace vmr::tui {
namespace {

using testing::CapturedStderr;

// Only the permission bits are kept, so the result compares directly with a mode such as 0600; the
// file type bits are masked off.
unsigned history_mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The names in `dir` that start with `prefix`.
std::vector<std::string> history_names(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

// The header of a store with no records: the magic, then zeros.
std::string history_empty_header() {
  // Starting from zeros leaves every byte after the three set below at zero, which is what the
  // tests expect of a store without records.
  std::string header(kChanStoreHeaderSize, '\0');
  header[0] = static_cast<char>(0xAE);
  header[1] = 0x42;
  header[2] = 0x01;
  return header;
}

// Each case prepares the path in its own folder, opens the store once, then compares the result,
// the text on standard error, the files set aside and the file left at the path. The damaged cases
// end with the same empty store as a new file, which is why the last checks are shared.
TEST(BoardHistoryOpen, NewDamagedAndUnopenableFiles) {
  enum class Before { Missing, Damaged, TooShort, LooseMode, IsFolder };
  struct Case {
    const char* name;
    Before before;
    bool open;
    std::string said;  // standard error, with <T> for the set-aside time
  };
  const Case cases[] = {
      {"a new file", Before::Missing, true, ""},
      {"a wrong magic", Before::Damaged, true,
       "vmrchan store: damaged file set aside as chan_history.bin.bad-<T>\n"},
      {"shorter than a header", Before::TooShort, true,
       "vmrchan store: damaged file set aside as chan_history.bin.bad-<T>\n"},
      {"an empty store readable by others", Before::LooseMode, true, ""},
      {"a folder in its place", Before::IsFolder, false,
       "vmrchan store: not opened (IsDir); history from the relay only\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testing::make_temp_dir();
    const std::string path = dir + "/" + std::string(kBoardHistoryFile);
    // The same bytes are written before the open and looked for in the renamed file after it.
    // Cases that write no damaged file leave the string unused.
    const std::string damaged = c.before == Before::TooShort ? "short" : std::string(400, 'x');
    switch (c.before) {
      case Before::Missing:
        break;
      case Before::Damaged:
      case Before::TooShort:
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the store opens it.
        std::ofstream(path, std::ios::binary) << damaged;
        break;
      case Before::LooseMode:
        std::ofstream(path, std::ios::binary) << history_empty_header();
        ::chmod(path.c_str(), 0644);
        break;
      case Before::IsFolder:
        std::filesystem::create_directory(path);
        break;
    }
    auto state = tui_new_state(Network::Localhost);
    ChanStore store;
    CapturedStderr err;
    const bool opened = tui_open_board_history(*state, store, path);
    EXPECT_EQ(opened, c.open);
    EXPECT_EQ(store.open, c.open);
    const auto aside = history_names(dir, "chan_history.bin.bad-");
    std::string said = c.said;
    // The time in the name comes from the clock and is not known beforehand, so it is taken from
    // the one file found and put into the expected line. This also checks that the message names
    // the file that exists.
    if (const size_t t = said.find("<T>"); t != std::string::npos) {
      ASSERT_EQ(aside.size(), 1u);
      said.replace(t, 3, aside[0].substr(std::string("chan_history.bin.bad-").size()));
      // What was there is kept, not lost.
      EXPECT_EQ(testing::read_file(dir + "/" + aside[0]), damaged);
    } else {
      EXPECT_TRUE(aside.empty());
    }
    EXPECT_EQ(err.text, said);
    // With a folder at the path there is no store file whose mode or bytes could be checked.
    if (!c.open) continue;
    EXPECT_EQ(history_mode(path), 0600u);
    EXPECT_EQ(testing::read_file(path), history_empty_header());
    EXPECT_EQ(store.count, 0u);
  }
}

// Events one run took are in the feed of the next, filed under a thread of their board, with
// their keys seen and the newest time kept for the live subscription.
TEST(BoardHistoryOpen, AnEarlierRunsRecordsAreLoadedIntoTheFeed) {
  const std::string path = testing::make_temp_dir() + "/" + std::string(kBoardHistoryFile);
  {
    // The block ends the first store's lifetime before the same path is opened again, as between
    // two runs.
    ChanStore earlier;
    ASSERT_TRUE(chan_store_open(earlier, path));
    const std::string author = "0011223344556677" + std::string(48, '0');
    const struct {
      std::string_view board;
      uint64_t key;
      std::string_view text;
      int64_t time;
    } events[] = {{"/defi/", 0x1111, "first on defi", 1000},
                  {"/new/", 0x2222, "on a board of its own", 1001},
                  {"/defi/", 0x3333, "second on defi", 1002}};
    for (const auto& e : events) {
      // Sixteen hex digits of the key and 48 zeros make a 64-digit id. Key 0x2222 gives
      // 0000000000002222 followed by zeros, and the same number is looked for among the seen keys
      // below.
      const std::string id = fmt::format("{:016x}{:048x}", e.key, 0);
      chan_store_append(earlier, vmr::FeedItem{.role = 1, .kind = 4},
                        {id, author, e.board, e.text, e.time});
    }
  }
  auto state = tui_new_state(Network::Localhost);
  ChanStore store;
  CapturedStderr err;
  ASSERT_TRUE(tui_open_board_history(*state, store, path));
  EXPECT_EQ(err.text, "");
  EXPECT_EQ(store.newest, 1002);
  EXPECT_NE(std::find(store.seen.keys.begin(), store.seen.keys.end(), 0x2222u),
            store.seen.keys.end());

  // Taken only after the open has returned, since loading takes the state lock itself for each
  // record.
  StateLock held(*state);
  const FeedState& feed = state->feed;
  const auto defi = tui_find_board(held, feed, "/defi/");
  const auto added = tui_find_board(held, feed, "/new/");
  // The default boards do not include /new/, so finding it shows that loading added the board.
  ASSERT_TRUE(defi && added);
  struct Shown {
    uint8_t board;
    std::vector<std::string> texts;
  };
  for (const Shown& s : {Shown{*defi, {"first on defi", "second on defi"}},
                         Shown{*added, {"on a board of its own"}}}) {
    SCOPED_TRACE(s.texts.front());
    // Two records on /defi/ still make one thread: the first push creates it, and the second finds
    // a count of 1.
    ASSERT_EQ(feed.boards[s.board].thread_count, 1);
    const auto thread = tui_find_thread(held, feed, s.board, 0);
    ASSERT_TRUE(thread);
    EXPECT_EQ(feed.threads[*thread].title.view(), kStoredPostsThread);
    std::array<FeedItem, kThreadRecentPosts> posts;
    const size_t n = tui_thread_posts(held, feed, s.board, 0, posts);
    std::vector<std::string> texts;
    for (size_t i = 0; i < n; ++i) {
      texts.emplace_back(posts[i].view());
      // The record went in with role 1 and kind 4, and loading copies both unchanged into role and
      // source.
      EXPECT_EQ(posts[i].role, kRolePeer);
      EXPECT_EQ(posts[i].source, kSourceRelay);
      // The author was given as hex starting 0011, so the first two bytes are 0x00 and 0x11.
      EXPECT_EQ(posts[i].author[0], 0x00);
      EXPECT_EQ(posts[i].author[1], 0x11);
    }
    EXPECT_EQ(texts, s.texts);
  }
}

}  // namespace
}  // namespace vmr::tui
