// Which paths the local tools take, where they really lead, and the tools' glob patterns.
#include "agents/sandbox/tool_paths.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/vmr_process.hpp"

namespace vmr::agent {
namespace {

// Rows come in pairs where possible, one that matches and a near miss, so that a change to how
// stars treat slashes or empty runs shows up in one of them.
TEST(GlobMatch, Table) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"*.md", "README.md", true},
      {"*.md", "docs/a.md", false},
      {"**/*.md", "README.md", true},
      {"**/*.md", "docs/a.md", true},
      {"**/*.md", "docs/deep/a.md", true},
      {"src/**/main.c", "src/main.c", true},
      {"src/**/main.c", "src/a/b/main.c", true},
      {"src/**/main.c", "lib/main.c", false},
      {"src/*.c", "src/a/b.c", false},
      {"?.c", "a.c", true},
      {"?.c", "ab.c", false},
      {"a?c", "a/c", true},  // "?" is any one byte
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*", "a", true},
      {"*b", "a/b", false},
      {"**b", "a/b", true},
      {"**/x", "x", true},
      {"**/x", "ax", true},  // the "/" after "**" belongs to the wildcard
      {"**", "a/b/c", true},
      {"a*b*c", "abbbc", true},
      {"a*b*c", "abbb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.path);
    EXPECT_EQ(glob_match(c.pattern, c.path), c.matches);
  }
}

// Many stars over a long path that almost matches: each position pair is tried once.
TEST(GlobMatch, ManyStarsStayFast) {
  // With no "b" in the path every split of it among the stars has to fail. Without the record of
  // failed positions, the number of splits grows with each further star.
  const std::string path(300, 'a');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(glob_match("**a**a**a**a**a**a**a**a**a**a**b", path));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ToolPaths, UnsafeAndSkippedPaths) {
  struct Unsafe {
    const char* path;
    bool unsafe;
  };
  // A component counts only when it is ".." as a whole, so "..a/b.." passes, while a backslash
  // separates just as a slash does.
  const Unsafe unsafe[] = {
      {"", true},         {"/etc", true},  {"..", true},   {"a/../b", true},
      {"a\\..\\b", true}, {"a//..", true}, {".", false},   {"a/b", false},
      {"..a/b..", false}, {"a\\b", false}, {"./x", false},
  };
  for (const Unsafe& u : unsafe) {
    SCOPED_TRACE(u.path);
    EXPECT_EQ(tool_path_unsafe(u.path), u.unsafe);
  }
  EXPECT_TRUE(walk_path_skipped("node_modules/x.js"));
  EXPECT_TRUE(walk_path_skipped("a/.git/config"));
  EXPECT_TRUE(walk_path_skipped("zig-out/bin"));
  EXPECT_TRUE(walk_path_skipped("x/.zig-cache/h"));
  // Neither holds a skipped name in full: the first lacks the slash after ".git", the second the
  // dot before "git".
  EXPECT_FALSE(walk_path_skipped(".gitignore"));
  EXPECT_FALSE(walk_path_skipped("src/git/a"));
}

// Links are followed wherever they are on the way, also the last one and links that lead nowhere
// yet; the path is refused when it ends outside the root.
TEST(ToolPaths, ResolveBeneathFollowsEveryLink) {
  namespace fs = std::filesystem;
  // The temporary folder may itself lie behind a link. The root has to be a real path, or the
  // absolute link below would resolve to a path that no longer starts with it.
  const std::string outside = fs::canonical(testing::make_temp_dir()).string();
  const std::string root = fs::canonical(testing::make_temp_dir()).string();
  fs::create_directories(root + "/sub/deep");
  std::ofstream(root + "/sub/f") << "x";
  fs::create_symlink(root + "/sub", root + "/abs_in");
  fs::create_symlink("sub/deep", root + "/rel_in");
  // Taken from the folder that holds the link: up from sub/deep twice is the root, then down into
  // sub.
  fs::create_symlink("../../sub", root + "/sub/deep/up");
  fs::create_symlink(outside, root + "/out");
  // The target does not exist, yet the link must still be followed, since creating a file through
  // it would land outside.
  fs::create_symlink(outside + "/not-yet", root + "/dangling_out");
  fs::create_symlink("sub/new", root + "/dangling_in");
  // Goes into sub, back to the root and then one above it, which only the check on the final place
  // catches.
  fs::create_symlink("sub/../../", root + "/climb");
  fs::create_symlink("loop", root + "/loop");

  struct Case {
    const char* path;
    std::optional<std::string> real;
  };
  const Case cases[] = {
      {".", root},
      {"sub/f", root + "/sub/f"},
      {"missing/a/b", root + "/missing/a/b"},
      {"abs_in/f", root + "/sub/f"},
      {"rel_in", root + "/sub/deep"},
      {"sub/deep/up/f", root + "/sub/f"},
      {"dangling_in", root + "/sub/new"},
      {"out", std::nullopt},
      {"out/x", std::nullopt},
      {"dangling_out", std::nullopt},
      {"climb", std::nullopt},
      {"loop", std::nullopt},
      {"../x", std::nullopt},
      {"/etc", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // "../x" and "/etc" are refused on their text alone; the other refused rows get as far as
    // following links.
    EXPECT_EQ(confined_path(root, c.path), c.real);
  }
}

}  // namespace
}  // namespace vmr::agent
