/*
 * Tests how the per-user folder follows the environment and when it is created. Each case sets the
 * variables it depends on through ScopedEnv, so the expected paths do not come from the
 * environment the tests run in.
 */
#include "core/user_dirs.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using testing::ScopedEnv;

TEST(UserDirs, XdgFirstThenHomeElseNoHome) {
  {
    ScopedEnv x("XDG_CONFIG_HOME", "/x/cfg");
    ScopedEnv h("HOME", "/home/u");
    EXPECT_EQ(user_config_dir().value(), "/x/cfg/velmor");
    EXPECT_EQ(user_config_file("tui.conf").value(), "/x/cfg/velmor/tui.conf");
  }
  {
    ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv h("HOME", "/home/u");
    EXPECT_EQ(user_config_dir().value(), "/home/u/.config/velmor");
  }
  {
    ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv h("HOME", std::nullopt);
    EXPECT_EQ(user_config_dir().error(), Error::NoHome);
  }
}

TEST(UserDirs, EnsureCreatesAPrivateFolder) {
  ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv h("HOME", testing::make_temp_dir());
  auto dir = ensure_user_config_dir();
  ASSERT_TRUE(dir.has_value());
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits that st_mode also carries. Mode 0700 grants nothing to group
  // or others, so a umask that clears only their bits does not change the result.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(ensure_user_config_dir().has_value());  // a second call is fine
}

TEST(AppData, PathsFollowThePerUserFolder) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> dir;  // none when no home is known
  };
  // The rows with an empty string show that empty is treated like unset, for both variables.
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/velmor"},
      {std::nullopt, "/home/u", "/home/u/.config/velmor"},
      {"", "/home/u", "/home/u/.config/velmor"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    ScopedEnv x("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(get_appdata_dir(), c.dir);
    std::optional<std::string> file;
    // Stays empty without a folder, so the file path must then be missing too.
    if (c.dir) file = *c.dir + "/tui.conf";
    EXPECT_EQ(get_appdata_file_path("tui.conf"), file);
  }
}

TEST(AppData, NothingIsCreated) {
  // mkdtemp writes the generated name over the X characters, so this has to be a writable array.
  char tmpl[] = "/tmp/vmr-appdata-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  ScopedEnv x("XDG_CONFIG_HOME", std::string(tmpl));
  ASSERT_TRUE(get_appdata_dir().has_value());
  ASSERT_TRUE(get_appdata_file_path("advisor.mem").has_value());
  struct stat st {};
  // The base folder exists, so a failing stat here means that neither call made the velmor folder
  // inside it.
  EXPECT_NE(::stat((std::string(tmpl) + "/velmor").c_str(), &st), 0);
  ::rmdir(tmpl);
}

}  // namespace
}  // namespace vmr
