// A place is known under every name: as written, through links, and through bind mounts of it, of
// a folder above it, of a folder inside it or of a mount inside it; a folder outside it is not in
// it, however its name begins. The rows with mounts run in a mount namespace of a child's own.
#include "core/place_set.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/program_choice.hpp"
#include "support/scoped_env.hpp"
#include "support/test_files.hpp"
#include "support/unprivileged.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

namespace fs = std::filesystem;

struct HoldsRow {
  const char* name;
  std::string path;  // "{root}" stands for the test's folder
  bool held;
};

// The rows that fail, one line each; empty when every row holds.
std::string failed_rows(const PlaceSet& places, const std::string& root,
                        const std::vector<HoldsRow>& rows) {
  std::string failed;
  for (const HoldsRow& row : rows) {
    std::string path = row.path;
    if (path.starts_with("{root}")) path.replace(0, 6, root);
    if (places.holds(path) != row.held) {
      failed += std::string(row.name) + ": " + path + (row.held ? " not held\n" : " held\n");
    }
  }
  return failed;
}

// A test folder with a place `work` (with bin/ and sub/), a folder beside it, and links into it.
std::string make_places_tree() {
  const std::string root = fs::canonical(testing::make_temp_dir()).string();
  fs::create_directories(root + "/work/bin");
  fs::create_directories(root + "/work/sub");
  fs::create_directories(root + "/workshop");
  fs::create_directories(root + "/outside");
  fs::create_directory_symlink(root + "/work", root + "/link-work");
  fs::create_directory_symlink(root + "/work/bin", root + "/link-bin");
  fs::create_directory_symlink(root, root + "/link-root");
  return root;
}

TEST(PlaceSet, APlaceIsKnownAsWrittenAndThroughLinks) {
  const std::string root = make_places_tree();
  const std::string places[] = {root + "/work"};
  const PlaceSet set(places);
  EXPECT_FALSE(set.empty());
  EXPECT_EQ(failed_rows(set, root,
                        {
                            {"the place", "{root}/work", true},
                            {"a file in it", "{root}/work/bin/tool", true},
                            {"what is not there yet", "{root}/work/absent/tool", true},
                            {"a link to it", "{root}/link-work/bin/tool", true},
                            {"a link to a folder in it", "{root}/link-bin/tool", true},
                            {"a link to a folder above it", "{root}/link-root/work/sub", true},
                            {"a way back into it", "{root}/outside/../work/bin", true},
                            {"a folder beside it", "{root}/outside/tool", false},
                            {"a name it begins", "{root}/workshop/tool", false},
                            {"the folder above it", "{root}", false},
                            {"the root", "/", false},
                        }),
            "");
  EXPECT_FALSE(PlaceSet().holds(root + "/work"));
  testing::remove_tree(root);
}

// Bind mounts show a folder under a name no link gives it. Each row's mount is made in the child's
// own mount namespace; the programs vmr starts and the variables of its children go by the same
// rule there.
TEST(PlaceSet, APlaceIsKnownThroughBindMounts) {
  const std::string root = make_places_tree();
  const auto text = testing::run_in_child_as(0, [&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return "machine: no mount namespace of its own can be made here (" +
             std::string(std::strerror(errno)) + ")";
    }
    const auto bind = [&](const std::string& from, const std::string& to) {
      fs::create_directories(root + "/" + to);
      return ::mount((root + "/" + from).c_str(), (root + "/" + to).c_str(), nullptr, MS_BIND,
                     nullptr) == 0;
    };
    fs::create_directories(root + "/work/mounted");
    if (!bind("work", "mnt/work") || !bind("work/bin", "mnt/bin") || !bind(".", "mnt/root") ||
        !bind("outside", "mnt/outside") ||
        ::mount("vmr-inside", (root + "/work/mounted").c_str(), "tmpfs", 0, "mode=0755") != 0 ||
        !bind("work/mounted", "mnt/mounted")) {
      return "a bind mount could not be made: " + std::string(std::strerror(errno));
    }
    testing::write_script(root + "/work/bin/tool", "echo planted\n");
    const std::string places[] = {root + "/work"};
    std::string failed =
        failed_rows(PlaceSet(places), root,
                    {
                        {"a bind of the place", "{root}/mnt/work/bin/tool", true},
                        {"a bind of a folder in it", "{root}/mnt/bin/tool", true},
                        {"that folder itself", "{root}/mnt/bin", true},
                        {"a bind of the folder above it", "{root}/mnt/root/work/bin", true},
                        {"beside it in that bind", "{root}/mnt/root/outside", false},
                        {"a bind of a mount inside it", "{root}/mnt/mounted/x", true},
                        {"a bind of a folder beside it", "{root}/mnt/outside/tool", false},
                    });
    // The programs vmr starts and the variables of its children are judged the same way.
    const std::string_view names[] = {"tool"};
    const testing::ScopedEnv path("PATH", root + "/mnt/bin");
    const ProgramChoice choice(places, names);
    if (choice.only_in_places().size() != 1) failed += "the tool in the bind was not passed over\n";
    if (find_program("tool").has_value()) failed += "the tool in the bind was found\n";
    const std::vector<std::string> env = {"SSL_CERT_FILE=" + root + "/mnt/bin/ca.pem",
                                          "CURL_CA_BUNDLE=" + root + "/outside/ca.pem"};
    const std::vector<std::string> kept = own_child_environment(env, "/");
    if (kept != std::vector<std::string>{env[1]}) failed += "a variable into the bind was kept\n";
    return failed;
  });
  if (!text) GTEST_SKIP() << "machine: this machine does not let the test run a child as root";
  if (text->starts_with("machine: ")) GTEST_SKIP() << *text;
  EXPECT_EQ(*text, "");
  testing::remove_tree(root);
}

}  // namespace
}  // namespace vmr
