#include "core/program_choice.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "core/place_set.hpp"
#include "core/settings.hpp"

extern char** environ;

namespace vmr {

// The live choice: its places (real paths) and the programs found so far.
struct ProgramChoiceState {
  std::vector<std::string> places;
  std::map<std::string, std::string, std::less<>> found;  // name -> real path
};

namespace {

// The live choice behind its lock. Never destroyed: a child may be started while the program
// ends (a test's cleanup at exit).
struct LiveChoice {
  std::mutex mutex;
  std::shared_ptr<ProgramChoiceState> state;
};
LiveChoice& live() {
  static auto* choice = new LiveChoice;
  return *choice;
}

// The places of the live choice; none outside one.
std::optional<std::vector<std::string>> live_places() {
  const std::lock_guard lock(live().mutex);
  if (!live().state) return std::nullopt;
  return live().state->places;
}

// The search of PATH for `name` (no "/" in it) outside `places`: the file found, with the first
// file passed over for lying in a place in `passed_over`.
Result<std::string> search_path(std::string_view name, const PlaceSet& places,
                                std::optional<std::string>* passed_over) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  bool denied = false;
  while (true) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (dir.starts_with('/')) {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::optional<std::string> real;
        if (!places.empty()) real = real_path_of(candidate);
        if (!places.empty() && (!real || places.holds(candidate))) {
          if (passed_over != nullptr && !*passed_over) *passed_over = candidate;
        } else if (::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
          return real ? std::move(*real) : std::move(candidate);
        } else {
          denied = true;
        }
      }
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return fail(denied ? Error::AccessDenied : Error::FileNotFound);
}

// `value`, a list of `separators`-separated entries, with only the entries `keep` takes, joined by
// `joiner`; none when no entry is left.
template <class Keep>
std::optional<std::string> kept_entries(std::string_view value, std::string_view separators,
                                        char joiner, const Keep& keep) {
  std::string out;
  bool any = false;
  while (true) {
    const size_t end = value.find_first_of(separators);
    const std::string entry(value.substr(0, end));
    if (!entry.empty() && keep(entry)) {
      if (any) out += joiner;
      out += entry;
      any = true;
    }
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  if (!any) return std::nullopt;
  return out;
}

// The value a child gets for the search variable `name` (the entries the loader or a shell would
// split it into, the same way), none when it is left out; `value` itself for any other variable.
std::optional<std::string> child_value(std::string_view name, std::string_view value,
                                       const PlaceSet& places) {
  const auto absolute = [&](const std::string& entry) {
    return entry.starts_with('/') && !places.holds(entry);
  };
  if (name == "PATH") return kept_entries(value, ":", ':', absolute);
  if (name == "LD_LIBRARY_PATH") return kept_entries(value, ":;", ':', absolute);
  if (name == "LD_AUDIT") return kept_entries(value, ":", ':', absolute);
  if (name == "LD_PRELOAD") {
    // A bare name is looked for where every library is, which the other variables keep.
    return kept_entries(value, " :", ' ', [&](const std::string& entry) {
      return entry.find('/') == std::string::npos || absolute(entry);
    });
  }
  return std::string(value);
}

// The variables of the settings marked secret. Never destroyed: a child may be started while the
// program ends (a test's cleanup at exit).
const std::vector<std::string_view>& secret_variables() {
  static const auto* names = [] {
    auto* out = new std::vector<std::string_view>;
    for (const SettingInfo& info : all_settings()) {
      if (info.secret && !info.env_var.empty()) out->push_back(info.env_var);
    }
    return out;
  }();
  return *names;
}

// What a variable of the allow-list holds, which tells where its value may lead.
enum class Holds {
  Search,  // PATH: child_search_environment keeps its entries
  Name,    // a name the child looks up in its own folders, or a path when it holds a "/"
  Paths,   // a path, or several separated by ":"; a relative one from the child's folder
  Zone,    // a time zone: a file, a relative one in the system's zone folder
  Proxy,   // a proxy's address, whose path names a Unix socket
  Hosts,   // host names and addresses
};

struct AllowedVariable {
  std::string_view name;
  Holds holds;
};

// The variables a child of vmr gets during a task. Curl, bubblewrap and the browser need nothing
// else: no configuration of their own (curl reads no file, see process.hpp), no loader or
// interpreter setting (LD_*, GCONV_PATH, OPENSSL_CONF, NODE_OPTIONS, BASH_ENV, PYTHONPATH,
// GIT_*), no home of a tool's files (CURL_HOME, XDG_CONFIG_HOME). TMPDIR is the browser's: it
// keeps its temporary files with its profile.
constexpr AllowedVariable kOwnChildVariables[] = {
    {"PATH", Holds::Search},
    {"HOME", Holds::Paths},
    {"USER", Holds::Name},
    {"LOGNAME", Holds::Name},
    {"LANG", Holds::Name},
    {"LANGUAGE", Holds::Name},
    {"LC_ALL", Holds::Name},
    {"LC_CTYPE", Holds::Name},
    {"LC_NUMERIC", Holds::Name},
    {"LC_TIME", Holds::Name},
    {"LC_COLLATE", Holds::Name},
    {"LC_MONETARY", Holds::Name},
    {"LC_MESSAGES", Holds::Name},
    {"LC_PAPER", Holds::Name},
    {"LC_NAME", Holds::Name},
    {"LC_ADDRESS", Holds::Name},
    {"LC_TELEPHONE", Holds::Name},
    {"LC_MEASUREMENT", Holds::Name},
    {"LC_IDENTIFICATION", Holds::Name},
    {"TZ", Holds::Zone},
    {"TERM", Holds::Name},
    {"COLORTERM", Holds::Name},
    {"http_proxy", Holds::Proxy},
    {"https_proxy", Holds::Proxy},
    {"HTTP_PROXY", Holds::Proxy},
    {"HTTPS_PROXY", Holds::Proxy},
    {"all_proxy", Holds::Proxy},
    {"ALL_PROXY", Holds::Proxy},
    {"no_proxy", Holds::Hosts},
    {"NO_PROXY", Holds::Hosts},
    {"SSL_CERT_FILE", Holds::Paths},
    {"SSL_CERT_DIR", Holds::Paths},
    {"CURL_CA_BUNDLE", Holds::Paths},
    {"TMPDIR", Holds::Paths},
};

// Where the C library looks for a time zone named by a relative path.
constexpr std::string_view kZoneFolder = "/usr/share/zoneinfo";

// A path step ".." in `path`: from a folder that is not known, it may lead anywhere.
bool climbs(std::string_view path) {
  while (true) {
    const size_t slash = path.find('/');
    if (path.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

// `path` as the child takes it: as written when absolute, else from `folder`.
std::string from_folder(std::string_view path, std::string_view folder) {
  if (path.starts_with('/')) return std::string(path);
  if (path.empty()) return std::string(folder);
  return std::string(folder) + (folder.ends_with('/') ? "" : "/") + std::string(path);
}

// The value `value` of a variable that holds `holds`, for a child in the folder `cwd` (absolute):
// whether it leads into none of `places`.
bool leads_outside(Holds holds, std::string_view value, std::string_view cwd,
                   const PlaceSet& places) {
  const auto each = [&](auto&& outside) {
    while (true) {
      const size_t colon = value.find(':');
      if (!outside(value.substr(0, colon))) return false;
      if (colon == std::string_view::npos) return true;
      value.remove_prefix(colon + 1);
    }
  };
  switch (holds) {
    case Holds::Search:
    case Holds::Hosts:
      return true;
    case Holds::Name:
      return each([&](std::string_view name) {
        if (name.find('/') == std::string_view::npos) return true;
        return !climbs(name) && !places.holds(from_folder(name, cwd));
      });
    case Holds::Paths:
      return each([&](std::string_view path) { return !places.holds(from_folder(path, cwd)); });
    case Holds::Zone: {
      if (value.starts_with(':')) value.remove_prefix(1);
      return value.empty() || !places.holds(from_folder(value, kZoneFolder));
    }
    case Holds::Proxy: {
      const size_t scheme = value.find("://");
      if (scheme == std::string_view::npos) return true;
      const size_t path = value.find('/', scheme + 3);
      return path == std::string_view::npos || !places.holds(std::string(value.substr(path)));
    }
  }
  return false;
}

// The folder a child started in `cwd` is in: `cwd` as an absolute path.
std::string child_folder(std::string_view cwd) {
  if (cwd.starts_with('/')) return std::string(cwd);
  std::error_code failed;
  std::string here = std::filesystem::current_path(failed).string();
  if (failed) here = "/";
  return cwd.empty() ? here : from_folder(cwd, here);
}

}  // namespace

Result<std::string> find_program(std::string_view name) {
  if (name.empty()) return fail(Error::FileNotFound);
  if (name.find('/') != std::string_view::npos) return std::string(name);
  std::shared_ptr<ProgramChoiceState> choice;
  std::vector<std::string> place_names;
  std::optional<std::string> kept;
  {
    const std::lock_guard lock(live().mutex);
    choice = live().state;
    if (choice) {
      place_names = choice->places;
      const auto found = choice->found.find(name);
      if (found != choice->found.end()) kept = found->second;
    }
  }
  const PlaceSet places(place_names);
  if (kept && !places.holds(*kept)) return std::move(*kept);
  auto found = search_path(name, places, nullptr);
  if (found && choice) {
    const std::lock_guard lock(live().mutex);
    choice->found.insert_or_assign(std::string(name), *found);
  }
  return found;
}

std::vector<std::string> child_search_environment(std::span<const std::string> env) {
  const PlaceSet places(live_places().value_or(std::vector<std::string>{}));
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const std::string& entry : env) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      out.push_back(entry);
      continue;
    }
    const std::string_view name = std::string_view(entry).substr(0, equals);
    auto value = child_value(name, std::string_view(entry).substr(equals + 1), places);
    if (!value) continue;
    out.push_back(std::string(name) + "=" + *value);
  }
  return out;
}

std::vector<std::string> own_child_environment(std::span<const std::string> env,
                                               std::string_view cwd) {
  const std::optional<std::vector<std::string>> place_names = live_places();
  if (!place_names) return child_search_environment(env);
  const PlaceSet places(*place_names);
  const std::string folder = child_folder(cwd);
  std::vector<std::string> allowed;
  for (const std::string& entry : env) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view name = std::string_view(entry).substr(0, equals);
    const auto* variable =
        std::find_if(std::begin(kOwnChildVariables), std::end(kOwnChildVariables),
                     [&](const AllowedVariable& v) { return v.name == name; });
    if (variable == std::end(kOwnChildVariables)) continue;
    if (leads_outside(variable->holds, std::string_view(entry).substr(equals + 1), folder,
                      places)) {
      allowed.push_back(entry);
    }
  }
  return child_search_environment(allowed);
}

std::vector<std::string> child_environment(std::string_view cwd) {
  const std::vector<std::string_view>& secrets = secret_variables();
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(secrets.begin(), secrets.end(), name) == secrets.end()) env.emplace_back(entry);
  }
  return own_child_environment(env, cwd);
}

ProgramChoice::ProgramChoice(std::span<const std::string> places,
                             std::span<const std::string_view> names) {
  auto state = std::make_shared<ProgramChoiceState>();
  for (const std::string& place : places) {
    state->places.push_back(real_path_of(place).value_or(place));
  }
  {
    const std::lock_guard lock(live().mutex);
    previous_ = std::exchange(live().state, state);
  }
  for (std::string_view name : names) {
    if (name.find('/') != std::string_view::npos) continue;
    std::optional<std::string> passed_over;
    auto found = search_path(name, PlaceSet(state->places), &passed_over);
    if (found) {
      const std::lock_guard lock(live().mutex);
      state->found.insert_or_assign(std::string(name), std::move(*found));
    } else if (passed_over) {
      only_in_places_.push_back({std::string(name), std::move(*passed_over)});
    }
  }
}

ProgramChoice::~ProgramChoice() {
  const std::lock_guard lock(live().mutex);
  live().state = std::move(previous_);
}

void ProgramChoice::add_place(const std::string& place) {
  const std::string real = real_path_of(place).value_or(place);
  const std::lock_guard lock(live().mutex);
  if (!live().state) return;
  std::vector<std::string>& places = live().state->places;
  const bool known = std::any_of(places.begin(), places.end(), [&](const std::string& known) {
    return path_is_within(real, known);
  });
  if (!known) places.push_back(real);
}

}  // namespace vmr
