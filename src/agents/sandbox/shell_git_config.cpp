#include "agents/sandbox/shell_git_config.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "core/output.hpp"
#include "core/regular_file.hpp"
#include "core/sanitize.hpp"
#include "core/strings.hpp"

namespace vmr::agent {
namespace {

// The settings kept, by their full names in lower case (as git compares them), in the order they
// are written: who the user is, the first branch's name, and the core settings that only change
// how files are stored, compared and shown. core.editor, core.pager, core.sshCommand,
// core.askPass, core.gitProxy, core.fsmonitor and core.hooksPath run programs; core.excludesFile,
// core.attributesFile and core.worktree name files; none of them is on the list.
constexpr std::string_view kKeptSettings[] = {
    "user.name",
    "user.email",
    "init.defaultbranch",
    "core.autocrlf",
    "core.eol",
    "core.safecrlf",
    "core.checkroundtripencoding",
    "core.filemode",
    "core.ignorecase",
    "core.precomposeunicode",
    "core.protecthfs",
    "core.protectntfs",
    "core.symlinks",
    "core.trustctime",
    "core.checkstat",
    "core.quotepath",
    "core.whitespace",
    "core.compression",
    "core.loosecompression",
    "core.bigfilethreshold",
    "core.abbrev",
    "core.commentchar",
    "core.logallrefupdates",
    "core.warnambiguousrefs",
    "core.preloadindex",
    "core.untrackedcache",
    "core.splitindex",
    "core.multipackindex",
    "core.sparsecheckout",
    "core.sparsecheckoutcone",
    "core.deltabasecachelimit",
    "core.packedgitlimit",
    "core.packedgitwindowsize",
    "core.fsync",
    "core.fsyncmethod",
};

// How deep includes are followed, as git does: one deeper is refused.
constexpr int kIncludeDepthMax = 10;
// A configuration file larger than this is not read.
constexpr size_t kGitConfigMax = 1 << 20;

bool is_key_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '-'; }

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// One file of git's configuration syntax, read as git reads it: "[section]" and
// "[section \"subsection\"]" headers, "name = value" lines (a name alone is true), quotes, the
// escapes \" \\ \n \t \b, a backslash at a line's end joining the next, comments after "#" or
// ";". Each setting is handed on by its full name ("section.subsection.name", section and name in
// lower case) and its value (none for a name alone). Stops at the first line git would refuse.
class GitConfigReader {
 public:
  using Visitor = std::function<void(const std::string& name, std::optional<std::string> value)>;

  GitConfigReader(std::string_view text, const Visitor& visit) : text_(text), visit_(visit) {
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
  }

  void read() {
    while (!at_end()) {
      const char c = next();
      if (c == '\n' || is_space(c)) continue;
      if (c == '#' || c == ';') {
        skip_line();
      } else if (c == '[') {
        if (!read_header()) return;
      } else if (is_ascii_letter(c) && !section_.empty()) {
        if (!read_setting(c)) return;
      } else {
        return;
      }
    }
  }

 private:
  bool at_end() const { return at_ >= text_.size(); }

  // The next byte, "\r\n" read as "\n", the end as "\n".
  char next() {
    if (at_end()) return '\n';
    char c = text_[at_++];
    if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') c = text_[at_++];
    return c;
  }

  void skip_line() {
    while (!at_end() && next() != '\n') {
    }
  }

  bool read_header() {
    std::string name;
    while (true) {
      if (at_end()) return false;
      const char c = next();
      if (c == ']') break;
      if (is_space(c)) {
        if (!read_subsection(c, name)) return false;
        break;
      }
      if (!is_key_char(c) && c != '.') return false;
      name += ascii_lower(c);
    }
    section_ = std::move(name);
    return true;
  }

  // The quoted subsection after the blank `c`, and the closing "]".
  bool read_subsection(char c, std::string& name) {
    while (is_space(c)) {
      if (c == '\n') return false;
      c = next();
    }
    if (c != '"') return false;
    name += '.';
    while (true) {
      c = next();
      if (c == '\n') return false;
      if (c == '"') break;
      if (c == '\\') {
        c = next();
        if (c == '\n') return false;
      }
      name += c;
    }
    return next() == ']';
  }

  bool read_setting(char c) {
    std::string key(1, ascii_lower(c));
    while (!at_end()) {
      c = next();
      if (!is_key_char(c)) break;
      key += ascii_lower(c);
    }
    if (at_end() && is_key_char(c)) c = '\n';
    while (c == ' ' || c == '\t') c = next();
    std::optional<std::string> value;
    if (c != '\n') {
      if (c != '=') return false;
      value = read_value();
      if (!value) return false;
    }
    visit_(section_ + "." + key, std::move(value));
    return true;
  }

  std::optional<std::string> read_value() {
    std::string value;
    bool quoted = false;
    bool comment = false;
    size_t spaces = 0;
    while (true) {
      char c = next();
      if (c == '\n') {
        if (quoted) return std::nullopt;
        return value;
      }
      if (comment) continue;
      if (is_space(c) && !quoted) {
        if (!value.empty()) ++spaces;
        continue;
      }
      if (!quoted && (c == ';' || c == '#')) {
        comment = true;
        continue;
      }
      value.append(spaces, ' ');
      spaces = 0;
      if (c == '\\') {
        c = next();
        switch (c) {
          case '\n':
            continue;
          case 't':
            c = '\t';
            break;
          case 'b':
            c = '\b';
            break;
          case 'n':
            c = '\n';
            break;
          case '"':
          case '\\':
            break;
          default:
            return std::nullopt;
        }
        value += c;
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      value += c;
    }
  }

  std::string_view text_;
  size_t at_ = 0;
  const Visitor& visit_;
  std::string section_;
};

bool kept(std::string_view name) {
  return std::find(std::begin(kKeptSettings), std::end(kKeptSettings), name) !=
         std::end(kKeptSettings);
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Reads the file at `path` and what it includes into `settings`, the kept ones by name. Each file
// is read once, whatever includes it again; an include past kIncludeDepthMax stops the reading as
// git refuses it, keeping only the identity read before.
struct KeptReader {
  const std::string& home;
  const GitConfigFileReader& read;
  std::map<std::string, std::optional<std::string>> settings;
  std::map<std::string, std::optional<std::string>> texts;  // by path, as read
  std::optional<std::string> refusal;

  const std::optional<std::string>& text_of(const std::string& path) {
    auto it = texts.find(path);
    if (it == texts.end()) it = texts.emplace(path, read(path)).first;
    return it->second;
  }

  void include(const std::string& from, const std::string& path, int depth) {
    // git follows an include only when it can read the file, and counts its depth then.
    if (!text_of(path)) return;
    if (depth > kIncludeDepthMax) {
      refusal = "exceeded maximum include depth (" + std::to_string(kIncludeDepthMax) +
                ") while including " + path + " from " + from +
                "; this might be due to circular includes";
      std::erase_if(settings, [](const auto& setting) {
        return setting.first != "user.name" && setting.first != "user.email";
      });
      return;
    }
    file(path, depth);
  }

  void file(const std::string& path, int depth) {
    const std::optional<std::string>& text = text_of(path);
    if (!text || refusal) return;
    const GitConfigReader::Visitor visit = [&](const std::string& name,
                                               std::optional<std::string> value) {
      if (refusal) return;
      if (name == "include.path") {
        if (!value || value->empty()) return;
        if (value->starts_with("~/")) {
          include(path, home + value->substr(1), depth + 1);
        } else if (value->starts_with('/')) {
          include(path, *value, depth + 1);
        } else if (!value->starts_with('~')) {
          include(path, folder_of(path) + "/" + *value, depth + 1);
        }
      } else if (kept(name)) {
        settings[name] = std::move(value);
      }
    };
    GitConfigReader(*text, visit).read();
  }
};

// `value` quoted for a configuration file.
std::string config_value(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::optional<std::string> read_git_config_file(const std::string& path) {
  auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  std::string text(kGitConfigMax + 1, '\0');
  auto got =
      read_fd_into(file->get(), std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()));
  if (!got || *got > kGitConfigMax) return std::nullopt;
  text.resize(*got);
  return text;
}

std::vector<std::pair<std::string, std::optional<std::string>>> git_config_settings(
    std::string_view text) {
  std::vector<std::pair<std::string, std::optional<std::string>>> settings;
  GitConfigReader(text, [&](const std::string& name, std::optional<std::string> value) {
    settings.emplace_back(name, std::move(value));
  }).read();
  return settings;
}

namespace {

// The written configuration of the last task's record.
struct KeptGitConfig {
  std::weak_ptr<const SecretFiles> record;
  std::string text;
};
std::mutex g_kept_mutex;
std::optional<KeptGitConfig> g_kept;

}  // namespace

std::string harmless_git_config(std::span<const std::string> files, const std::string& home,
                                const GitConfigFileReader& read, std::string* refusal) {
  KeptReader reader{home, read, {}, {}, {}};
  for (const std::string& path : files) reader.file(path, 0);
  if (reader.refusal && refusal != nullptr) *refusal = std::move(*reader.refusal);
  std::string out;
  std::string_view section;
  for (std::string_view name : kKeptSettings) {
    const auto it = reader.settings.find(std::string(name));
    if (it == reader.settings.end()) continue;
    const size_t dot = name.find('.');
    if (name.substr(0, dot) != section) {
      section = name.substr(0, dot);
      out += '[';
      out += section;
      out += "]\n";
    }
    out += '\t';
    out += name.substr(dot + 1);
    if (it->second) out += " = " + config_value(*it->second);
    out += "\n";
  }
  return out;
}

std::string shell_git_config(const std::string& home, std::string* refusal) {
  std::vector<std::string> files;
  if (const char* global = std::getenv("GIT_CONFIG_GLOBAL"); global != nullptr) {
    if (*global != '\0') files.emplace_back(global);
  } else {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    files.push_back((xdg != nullptr && *xdg == '/' ? std::string(xdg) : home + "/.config") +
                    "/git/config");
    files.push_back(home + "/.gitconfig");
  }
  return harmless_git_config(files, home, read_git_config_file, refusal);
}

std::string task_git_config(const std::shared_ptr<const SecretFiles>& record) {
  const std::lock_guard lock(g_kept_mutex);
  if (g_kept && !g_kept->record.expired() && !g_kept->record.owner_before(record) &&
      !record.owner_before(g_kept->record)) {
    return g_kept->text;
  }
  std::string refusal;
  std::string text =
      record->home().empty() ? std::string() : shell_git_config(record->home(), &refusal);
  if (!refusal.empty()) {
    eprint(
        "vmr agent: git refuses your configuration ({}); the shell's git is given only the "
        "identity read before that\n",
        sanitize_outside_text(refusal));
  }
  g_kept = KeptGitConfig{record, text};
  return text;
}

}  // namespace vmr::agent
