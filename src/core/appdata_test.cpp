/*
 * Checks how the settings paths follow XDG_CONFIG_HOME and HOME, and that asking for a path leaves
 * the disk untouched.
 */
#include "core/appdata.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "support/scoped_env.hpp"

namespace vmr {
namespace {

using testing::ScopedEnv;

TEST(AppData, PathsFollowThePerUserFolder) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> dir;  // none when no home is known
  };
  // XDG_CONFIG_HOME wins over HOME; an empty variable counts the same as an unset one, for both of
  // them.
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/velmor"},
      {std::nullopt, "/home/u", "/home/u/.config/velmor"},
      {"", "/home/u", "/home/u/.config/velmor"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    // Both variables are set in every round, so the result does not depend on the machine's own
    // environment.
    ScopedEnv x("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(get_appdata_dir(), c.dir);
    std::optional<std::string> file;
    if (c.dir) file = *c.dir + "/tui.conf";
    EXPECT_EQ(get_appdata_file_path("tui.conf"), file);
  }
}

TEST(AppData, NothingIsCreated) {
  char tmpl[] = "/tmp/vmr-appdata-XXXXXX";
  // A fresh, empty folder, so a "velmor" entry found in it later could only come from the calls
  // below.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  ScopedEnv x("XDG_CONFIG_HOME", std::string(tmpl));
  ASSERT_TRUE(get_appdata_dir().has_value());
  ASSERT_TRUE(get_appdata_file_path("advisor.mem").has_value());
  struct stat st {};
  EXPECT_NE(::stat((std::string(tmpl) + "/velmor").c_str(), &st), 0);
  ::rmdir(tmpl);
}

}  // namespace
}  // namespace vmr
