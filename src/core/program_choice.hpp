// Which file vmr executes for a program's name, and what its children are told of where programs
// and libraries are: vmr's own choice, never a place that someone it runs could write. A program
// is found through the absolute entries of PATH only (an empty entry, "." or another relative one
// is passed over), and while a ProgramChoice lives (a coding agent's task) never in one of its
// places, the folders that the task's commands and tools may change; each name is then found once
// and that file used for the rest of the choice. The children's PATH and loader variables
// (LD_LIBRARY_PATH, LD_PRELOAD, LD_AUDIT) keep only entries of the same kind, so that a program a
// child starts, or a library it loads, is no one else's choice either. vmr's own environment
// reaches a child without the settings marked secret (core/settings.hpp): no child's job needs
// one, and a key that curl sends travels in its configuration on standard input. While a
// ProgramChoice lives, a child gets only the variables of an allow-list, none of which leads into
// one of its places.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vmr {

// The file to execute for `name`: a name holding "/" as it is (the caller's own choice); any
// other in the first absolute folder of PATH (/bin:/usr/bin when PATH is unset) that holds an
// executable regular file of that name. While a ProgramChoice lives, a file that lies in one of its
// places (place_set.hpp: by name, by real path or by device and inode) is passed over, the real
// path of the file found is given (no link on its way can be repointed) and kept for the rest of
// the choice. Safe from several threads. Errors: FileNotFound, or AccessDenied when only files that
// cannot be executed were found.
Result<std::string> find_program(std::string_view name);

// `env` ("NAME=value" entries) as a child of vmr gets it: PATH, LD_LIBRARY_PATH and LD_AUDIT keep
// only their absolute entries, LD_PRELOAD its absolute entries and bare library names, each only
// when it names no place of the live ProgramChoice (place_set.hpp: as written, by its real path as
// far as it exists, or by device and inode); a variable left with no entry is left out. The rest
// is as given.
std::vector<std::string> child_search_environment(std::span<const std::string> env);

// `env` as one of vmr's own children gets it when it starts in the folder `cwd` (empty: vmr's
// own). While a ProgramChoice lives (a task), a child's only variables are those of an allow-list
// (program_choice.cpp: the locale, time zone, terminal, HOME, USER, LOGNAME, PATH, the proxies,
// the certificate authorities and TMPDIR), each only when its value leads into no place of the
// choice: the value and each element of a list, as written or, relative, from where the child
// reads it (`cwd` for a path; a name of a locale holding a "/" is a path there, one with a ".."
// step leads anywhere). The rest falls: no configuration of a tool (CURL_HOME, OPENSSL_CONF,
// GIT_*), no loader or interpreter setting (LD_*, GCONV_PATH, NODE_OPTIONS, BASH_ENV,
// PYTHONPATH) reaches a child that the task's commands could have pointed into their folder.
// Then, as outside a task, through child_search_environment.
std::vector<std::string> own_child_environment(std::span<const std::string> env,
                                               std::string_view cwd = {});

// vmr's environment as a child started in `cwd` gets it when it is not given one: without the
// variables of the settings marked secret, and through own_child_environment.
std::vector<std::string> child_environment(std::string_view cwd = {});

// A program that PATH holds only in a place of the choice.
struct PassedOverProgram {
  std::string name;
  std::string path;  // the first file of that name passed over
};

struct ProgramChoiceState;  // program_choice.cpp

// While alive, the programs vmr starts are found outside `places`, each once (find_program), and
// its children's search variables name none of them. The choice before is back when it ends.
class ProgramChoice {
 public:
  // `places`: folders that the task's commands and tools may change. Each of `names` is found
  // now and kept.
  ProgramChoice(std::span<const std::string> places, std::span<const std::string_view> names);
  ~ProgramChoice();
  ProgramChoice(const ProgramChoice&) = delete;
  ProgramChoice& operator=(const ProgramChoice&) = delete;

  // Those of the names given that PATH holds only in the places, with the first such file.
  const std::vector<PassedOverProgram>& only_in_places() const { return only_in_places_; }

  // Adds a place to the live choice (nothing when there is none): a program kept there is found
  // again, elsewhere, when it is next started.
  static void add_place(const std::string& place);

 private:
  std::vector<PassedOverProgram> only_in_places_;
  std::shared_ptr<ProgramChoiceState> previous_;  // the choice this one stands in for
};

}  // namespace vmr
