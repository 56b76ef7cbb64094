#include "support/process_table.hpp"

#include <dirent.h>

#include <string>

#include "support/test_files.hpp"

namespace vmr::testing {

bool process_runs_with(std::string_view part) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    if (read_file(dir + "/cmdline").find(part) == std::string::npos) continue;
    // The state follows the last ")" of the name: "Z" for a process that has ended.
    const std::string stat = read_file(dir + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z') {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace vmr::testing
