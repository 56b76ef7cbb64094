#include "core/config_file.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/atomic_file.hpp"
#include "core/output.hpp"
#include "core/regular_file.hpp"
#include "core/sanitize.hpp"
#include "core/self_exe.hpp"
#include "core/strings.hpp"
#include "core/user_dirs.hpp"

namespace vmr {
namespace {

constexpr std::string_view kUnknownNetwork =
    "key 'network': unknown network (known: mainnet, devnet, testnet, localhost)";

// Far more than two settings need; a larger file is not this program's.
constexpr size_t kConfigFileMax = 64 * 1024;
constexpr std::string_view kBlanks = " \t";

// The line ending at `end` with its carriage return, if any, dropped.
std::string_view without_cr(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool is_comment_or_blank(std::string_view line) {
  line = trim(line, kBlanks);
  return line.empty() || line.front() == '#' || line.front() == ';';
}

// The key of a "key = value" line; none for any other line.
std::optional<std::string_view> line_key(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim(line.substr(0, eq), kBlanks);
}

// Nothing at `path`: missing, or a path through something that is not a folder. A link to a
// missing file is there, and says so.
bool is_absent(const std::string& path, Error e) {
  struct stat st {};
  return (e == Error::FileNotFound || e == Error::NotDir) && ::lstat(path.c_str(), &st) != 0;
}

bool is_known_network(std::string_view name) {
  return std::find(kNetworkNames.begin(), kNetworkNames.end(), name) != kNetworkNames.end();
}

// Calls `each(line)` for every line of `text`; the last line needs no line break.
template <class F>
void for_each_line(std::string_view text, F each) {
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    each(without_cr(text.substr(0, nl)));
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

SavedConfig parse_config_text(std::string_view text, std::vector<ConfigFileProblem>* problems) {
  SavedConfig saved;
  size_t number = 0;
  auto report = [&](std::string reason) {
    if (problems != nullptr) problems->push_back({number, std::move(reason)});
  };
  for_each_line(text, [&](std::string_view line) {
    ++number;
    if (is_comment_or_blank(line)) return;
    const auto key = line_key(line);
    // The reasons name the line's key when it is one of the file's, never the line's text: the
    // path may be a link to a file that is not this program's (a private key, say).
    if (!key) return report("expected 'key = value'");
    const std::string_view value = trim(line.substr(line.find('=') + 1), kBlanks);
    if (*key == kConfigKeyNetwork) {
      saved.refused_network_line.reset();
      if (value.empty()) {
        saved.network.reset();
      } else if (!is_known_network(value)) {
        saved.network.reset();
        saved.refused_network_line = number;
        report(std::string(kUnknownNetwork));
      } else {
        saved.network = std::string(value);
      }
      return;
    }
    if (*key == kConfigKeyRpcUrl) {
      if (value.empty()) {
        saved.rpc_url.reset();
      } else {
        saved.rpc_url = std::string(value);
      }
      return;
    }
    report("unknown key (keys: network, rpc_url)");
  });
  return saved;
}

std::string config_text_with(std::string_view text, std::string_view key, std::string_view value) {
  std::string out;
  bool written = value.empty();  // nothing to write when the key goes
  const std::string setting = std::string(key) + " = " + std::string(value) + "\n";
  for_each_line(text, [&](std::string_view line) {
    if (!is_comment_or_blank(line) && line_key(line) == key) {
      if (!written) out += setting;
      written = true;
      return;
    }
    out += line;
    out += '\n';
  });
  if (!written) out += setting;
  return out;
}

SavedConfig read_saved_config(std::string* warnings, bool network_wanted) {
  std::string said;
  auto path = user_config_file(kConfigFileName);
  if (!path) return {};
  SavedConfig saved;
  auto bytes = read_whole_file(*path, kConfigFileMax);
  if (bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::vector<ConfigFileProblem> problems;
    saved = parse_config_text(text, &problems);
    const std::string shown_path = sanitize_outside_text(*path);
    for (const ConfigFileProblem& p : problems) {
      if (network_wanted && p.line == saved.refused_network_line) continue;
      said += fmt::format("Warning: {} line {}: {}; the line is ignored\n", shown_path, p.line,
                          p.reason);
    }
    if (!network_wanted) {
      saved.refused_network_line.reset();
    } else if (saved.refused_network_line) {
      said += fmt::format("Error: {} line {}: {}\n  'vmr config network <name>' replaces it\n",
                          shown_path, *saved.refused_network_line, kUnknownNetwork);
    }
  } else if (!is_absent(*path, bytes.error())) {
    said = fmt::format("Warning: could not read {}: {}; it is ignored\n",
                       sanitize_outside_text(*path), file_failure_cause(*path, bytes.error()));
  }
  if (warnings != nullptr) {
    *warnings += said;
  } else if (!said.empty()) {
    stderr_write(said);
  }
  return saved;
}

Result<std::string> save_config_value(std::string_view key, std::string_view value) {
  // One line per setting: a line break in the value would write a second one.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return fail(Error::InvalidArgument);
  }
  auto dir = ensure_user_config_dir();
  if (!dir) return fail(dir.error());
  const std::string path = *dir + "/" + std::string(kConfigFileName);
  auto refused = [&path](std::string_view doing, Error e) {
    eprint("Error: cannot {} {}: {}\n", doing, sanitize_outside_text(path),
           file_failure_cause(path, e));
    return fail(e);
  };
  // The link is followed once: the file read is the file replaced, and the link stays.
  auto target = symlink_target_path(path);
  if (!target) return refused("read", target.error());
  std::string text;
  if (auto bytes = read_whole_file(*target, kConfigFileMax)) {
    text.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  } else if (bytes.error() != Error::FileNotFound) {
    return refused("read", bytes.error());
  } else if (value.empty()) {
    return path;  // nothing to remove from a file that is not there
  }
  if (auto written = write_file_atomically(*target, config_text_with(text, key, value), 0600);
      !written) {
    return refused("write", written.error());
  }
  return path;
}

}  // namespace vmr
