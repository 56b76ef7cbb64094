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

// `inner` is `outer` or lies under it.
bool within(std::string_view inner, std::string_view outer) {
  if (outer == "/") return inner.starts_with('/');
  return inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

bool within_any(std::string_view path, std::span<const std::string> places) {
  return std::any_of(places.begin(), places.end(),
                     [&](const std::string& place) { return within(path, place); });
}

std::optional<std::string> real_path(const std::string& path) {
  std::error_code failed;
  std::filesystem::path real = std::filesystem::canonical(path, failed);
  if (failed) return std::nullopt;
  return real.string();
}

// The real path of the longest part of the absolute `path` that exists, followed by the rest as
// written: where the path leads now, and where what is made there would be.
std::string real_as_far_as_it_exists(const std::string& path) {
  for (size_t end = path.size(); end != std::string::npos && end > 0;
       end = path.rfind('/', end - 1)) {
    if (auto real = real_path(path.substr(0, end))) {
      return *real == "/" ? *real + path.substr(end + 1) : *real + path.substr(end);
    }
  }
  return path;
}

// An absolute path that names no place of `places`, as written or as it leads now.
bool outside_places(const std::string& path, std::span<const std::string> places) {
  if (places.empty()) return true;
  return !within_any(path, places) && !within_any(real_as_far_as_it_exists(path), places);
}

// The places of the live choice; none outside one.
std::vector<std::string> live_places() {
  const std::lock_guard lock(live().mutex);
  return live().state ? live().state->places : std::vector<std::string>{};
}

// The search of PATH for `name` (no "/" in it) outside `places`: the file found, with the first
// file passed over for lying in a place in `passed_over`.
Result<std::string> search_path(std::string_view name, std::span<const std::string> places,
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
        if (!places.empty()) real = real_path(candidate);
        if (!places.empty() && (!real || within_any(*real, places))) {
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
                                       std::span<const std::string> places) {
  const auto absolute = [&](const std::string& entry) {
    return entry.starts_with('/') && outside_places(entry, places);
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

}  // namespace

Result<std::string> find_program(std::string_view name) {
  if (name.empty()) return fail(Error::FileNotFound);
  if (name.find('/') != std::string_view::npos) return std::string(name);
  std::shared_ptr<ProgramChoiceState> choice;
  std::vector<std::string> places;
  {
    const std::lock_guard lock(live().mutex);
    choice = live().state;
    if (choice) {
      places = choice->places;
      const auto kept = choice->found.find(name);
      if (kept != choice->found.end() && !within_any(kept->second, places)) return kept->second;
    }
  }
  auto found = search_path(name, places, nullptr);
  if (found && choice) {
    const std::lock_guard lock(live().mutex);
    choice->found.insert_or_assign(std::string(name), *found);
  }
  return found;
}

std::vector<std::string> child_search_environment(std::span<const std::string> env) {
  const std::vector<std::string> places = live_places();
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

std::vector<std::string> child_environment() {
  const std::vector<std::string_view>& secrets = secret_variables();
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::find(secrets.begin(), secrets.end(), name) == secrets.end()) env.emplace_back(entry);
  }
  return child_search_environment(env);
}

ProgramChoice::ProgramChoice(std::span<const std::string> places,
                             std::span<const std::string_view> names) {
  auto state = std::make_shared<ProgramChoiceState>();
  for (const std::string& place : places) {
    state->places.push_back(real_path(place).value_or(place));
  }
  {
    const std::lock_guard lock(live().mutex);
    previous_ = std::exchange(live().state, state);
  }
  for (std::string_view name : names) {
    if (name.find('/') != std::string_view::npos) continue;
    std::optional<std::string> passed_over;
    auto found = search_path(name, state->places, &passed_over);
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
  const std::string real = real_path(place).value_or(place);
  const std::lock_guard lock(live().mutex);
  if (live().state && !within_any(real, live().state->places)) live().state->places.push_back(real);
}

}  // namespace vmr
