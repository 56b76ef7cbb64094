#include "agents/sandbox/bash_policy.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/hex.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr::agent {
namespace {

enum class Match {
  Command,        // the segment's command word equals the rule's first word
  CommandPrefix,  // the command word begins with it
  Anywhere,       // the first word occurs anywhere in the segment's text
};

struct PolicyRule {
  std::array<std::string_view, 3> words;  // the first one to three; the rest empty
  Match match;
  std::string_view reason;
};

constexpr std::array<PolicyRule, 16> kRules = {{
    {{"git", "checkout"},
     Match::Command,
     "git checkout DESTROYS uncommitted work with no undo, and this has already cost a full re-do "
     "in this repo. To change branch use `git switch` (or `git switch -c`). To inspect an old "
     "version use `git show <rev>:<path>`. To compare use `git diff <path>`."},
    {{"git", "restore"},
     Match::Command,
     "git restore overwrites the working copy, which is the source of truth here. Undo an edit "
     "by editing the file back, not by restoring it from HEAD."},
    {{"git", "revert"},
     Match::Command,
     "git revert is forbidden in this workflow. Make the inverse change as a normal edit."},
    {{"git", "worktree", "add"},
     Match::Command,
     "git worktrees are forbidden — commit directly in the main checkout instead."},
    {{"git", "add", "-A"},
     Match::Command,
     "never stage everything; `git add` the specific paths you changed, so another session's "
     "in-flight edits are not swept into your commit."},
    {{"git", "add", "-a"},
     Match::Command,
     "never stage everything; `git add` the specific paths you changed."},
    {{"git", "reset", "--hard"},
     Match::Command,
     "git reset --hard discards uncommitted work irrecoverably. Use `git stash` if you must set "
     "work aside — it is recoverable."},
    {{"git", "clean"},
     Match::Command,
     "git clean deletes untracked files, which in this repo includes other sessions' work in "
     "progress."},
    {{"rm"},
     Match::Command,
     "deletion requires explicit operator approval. Report what you would delete and why, and let "
     "a human run it."},
    {{"rmdir"}, Match::Command, "deletion requires explicit operator approval."},
    {{"mv"},
     Match::Command,
     "moving/renaming requires explicit operator approval — it can silently overwrite or lose "
     "whatever already sits at the destination. Report what you would move and where, and let a "
     "human run it."},
    {{"shred"}, Match::Command, "deletion requires explicit operator approval."},
    {{"truncate"},
     Match::Command,
     "truncation destroys file contents; requires operator approval."},
    {{"dd"}, Match::Command, "dd can destroy a disk; requires operator approval."},
    {{"mkfs"},
     Match::CommandPrefix,
     "filesystem creation is destructive; requires operator approval."},
    {{"npx", "tsc"},
     Match::Command,
     "in tgbot/ there is no local typescript, so `npx tsc` exits 0 WITHOUT CHECKING ANYTHING — "
     "every clean result it ever printed was meaningless. Use `bash typecheck.sh`."},
}};

// Words skipped before the command word, each with the options and numbers that follow it.
constexpr std::array<std::string_view, 16> kWrappers = {
    "sudo",  "command", "env",    "time",   "nohup", "nice", "xargs", "timeout",
    "watch", "stdbuf",  "ionice", "setsid", "bash",  "sh",   "zsh",   "dash"};

constexpr std::string_view kRedirectReason =
    "`>` truncates the target file. Overwriting requires operator approval — use `>>` to append, "
    "or write via the `write` tool which reports what it replaced.";

constexpr size_t kMaxWords = 64;
constexpr std::string_view kLineSpace = " \t\r\n";

// A rule of the table, or one of the two deploy rules built from the settings.
struct Rule {
  std::vector<std::string> words;
  Match match;
  std::string reason;
};

std::vector<Rule> rules_of(const BashPolicy& policy) {
  std::vector<Rule> rules;
  rules.reserve(kRules.size() + 2);
  for (const PolicyRule& r : kRules) {
    Rule rule{{}, r.match, std::string(r.reason)};
    for (std::string_view w : r.words) {
      if (!w.empty()) rule.words.emplace_back(w);
    }
    rules.push_back(std::move(rule));
  }
  if (!policy.deploy_host.empty()) {
    std::string worker = policy.deploy_host;
    std::replace(worker.begin(), worker.end(), '.', '-');
    rules.push_back({{policy.deploy_host},
                     Match::Anywhere,
                     "deploying to " + policy.deploy_host + " is forbidden by operator rule."});
    rules.push_back({{worker},
                     Match::Anywhere,
                     "deploying to the " + worker + " worker is forbidden by operator rule."});
  }
  return rules;
}

// The segments of a command: cut at a line break, ";", "&", "|", "`", "&&", "||", "$(", "<(" and
// ">(" outside single and double quotes (no backslash escapes), each trimmed of blanks and line
// ends, the last one also of "(" and ")" at its ends; empty ones left out.
std::vector<std::string_view> split_segments(std::string_view command) {
  std::vector<std::string_view> pieces;
  bool single = false;
  bool dbl = false;
  size_t start = 0;
  size_t i = 0;
  while (i < command.size()) {
    const char c = command[i];
    if (c == '\'' && !dbl) {
      single = !single;
    } else if (c == '"' && !single) {
      dbl = !dbl;
    } else if (!single && !dbl) {
      const char next = i + 1 < command.size() ? command[i + 1] : '\0';
      size_t width = 0;
      if ((c == '&' && next == '&') || (c == '|' && next == '|') ||
          ((c == '$' || c == '<' || c == '>') && next == '(')) {
        width = 2;
      } else if (c == '\n' || c == ';' || c == '&' || c == '|' || c == '`') {
        width = 1;
      }
      if (width != 0) {
        pieces.push_back(command.substr(start, i - start));
        i += width;
        start = i;
        continue;
      }
    }
    ++i;
  }
  pieces.push_back(command.substr(start));

  std::vector<std::string_view> segments;
  for (size_t k = 0; k < pieces.size(); ++k) {
    std::string_view s = trim(pieces[k], kLineSpace);
    if (k + 1 == pieces.size()) s = trim(s, "()");
    if (!s.empty()) segments.push_back(s);
  }
  return segments;
}

// The segment's words: cut at blanks and tabs, at most 64, each trimmed of quotes at its ends.
std::vector<std::string_view> words_of(std::string_view segment) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < segment.size() && words.size() < kMaxWords) {
    const size_t start = segment.find_first_not_of(" \t", i);
    if (start == std::string_view::npos) break;
    size_t end = segment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = segment.size();
    words.push_back(trim(segment.substr(start, end - start), "'\""));
    i = end;
  }
  return words;
}

std::string_view base_name(std::string_view word) {
  const size_t slash = word.rfind('/');
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

bool all_digits(std::string_view word) {
  return !word.empty() &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_wrapper(std::string_view name) {
  return std::find(kWrappers.begin(), kWrappers.end(), name) != kWrappers.end();
}

// The index of the command word: environment assignments are skipped, and so is each wrapper
// with the options and numbers after it. None when the words run out or an empty word comes.
std::optional<size_t> command_word(const std::vector<std::string_view>& words) {
  size_t i = 0;
  while (i < words.size()) {
    const std::string_view w = words[i];
    if (w.empty()) return std::nullopt;
    if (w.find('=') != std::string_view::npos && !w.starts_with('-')) {
      ++i;
      continue;
    }
    if (!is_wrapper(base_name(w))) return i;
    ++i;
    while (i < words.size() && (words[i].starts_with('-') || all_digits(words[i]))) ++i;
  }
  return std::nullopt;
}

bool rule_matches(const Rule& rule, std::string_view segment,
                  const std::vector<std::string_view>& words) {
  if (words.empty()) return false;
  if (rule.match == Match::Anywhere) {
    return segment.find(rule.words[0]) != std::string_view::npos;
  }
  const auto at = command_word(words);
  if (!at) return false;
  const std::string_view name = base_name(words[*at]);
  const bool first =
      rule.match == Match::Command ? name == rule.words[0] : name.starts_with(rule.words[0]);
  if (!first) return false;
  // The further words in order among the words after the command word, others between them.
  size_t next = *at + 1;
  for (size_t r = 1; r < rule.words.size(); ++r) {
    while (next < words.size() && words[next] != rule.words[r]) ++next;
    if (next == words.size()) return false;
    ++next;
  }
  return true;
}

std::string policy_refusal(std::string_view segment, std::string_view reason) {
  std::string text = "bash: REFUSED by operator policy.\n  command: ";
  text += segment;
  text += "\n  reason: ";
  text += reason;
  return text;
}

// The host of a URL: what follows "scheme://" up to a path, port, query or fragment.
std::string_view policy_url_host(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return url.substr(0, url.find_first_of("/:?#"));
}

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// ---- Denied hosts -------------------------------------------------------------------------------

// Programs that take a bare host name as the place to connect to.
constexpr std::array<std::string_view, 13> kUrlClients = {
    "curl", "wget", "http",   "https", "xh",     "websocat", "wscat",
    "nc",   "ncat", "netcat", "socat", "telnet", "aria2c"};

// Bytes that end a URL inside a shell word.
constexpr std::string_view kTokenBreak = " \t\r\n\"'=,;()[]{}<>|`\\";

// Variables the command sets itself, in the order it sets them (the last one of a name counts).
using Variables = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string_view> variable_value(const Variables& variables, std::string_view name) {
  for (auto it = variables.rbegin(); it != variables.rend(); ++it) {
    if (it->first == name) return std::string_view(it->second);
  }
  return std::nullopt;
}

// The length of the shell variable name that `text` begins with (0 when there is none).
size_t name_length(std::string_view text) {
  size_t n = 0;
  while (n < text.size()) {
    const char c = text[n];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(n > 0 && c >= '0' && c <= '9')) break;
    ++n;
  }
  return n;
}

// A shell word of a segment as the shell hands it on: quotes removed and each $NAME or ${NAME}
// that the command has set replaced by its value (not inside single quotes).
struct ExpandedWord {
  std::string text;
  bool expanded = false;  // a variable of the command's own went into it
};

// What a "$" expansion at the start of `text` gives: the value of $NAME or ${NAME...} when the
// command has set NAME, else the default word of ${NAME:-word} (and of "-", ":=", "="); none
// when it is neither. `length` is what it takes of `text`.
struct Expansion {
  std::string_view text;
  size_t length = 0;
};

std::optional<Expansion> expand_variable(std::string_view text, const Variables& variables) {
  const bool braced = text.starts_with("${");
  const size_t name_at = braced ? 2 : 1;
  const size_t length = name_length(text.substr(name_at));
  if (length == 0) return std::nullopt;
  const std::string_view name = text.substr(name_at, length);
  const auto value = variable_value(variables, name);
  if (!braced) {
    if (!value) return std::nullopt;
    return Expansion{*value, name_at + length};
  }
  const size_t close = text.find('}', name_at + length);
  const size_t end = close == std::string_view::npos ? text.size() : close + 1;
  if (value) return Expansion{*value, end};
  std::string_view rest = text.substr(name_at + length, end - (name_at + length));
  if (rest.ends_with('}')) rest.remove_suffix(1);
  if (rest.starts_with(':')) rest.remove_prefix(1);
  if (!rest.starts_with('-') && !rest.starts_with('=')) return std::nullopt;
  return Expansion{rest.substr(1), end};
}

std::vector<ExpandedWord> expanded_words(std::string_view segment, const Variables& variables) {
  std::vector<ExpandedWord> words;
  ExpandedWord word;
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < segment.size(); ++i) {
    const char c = segment[i];
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        word.text += c;
      }
      continue;
    }
    if (c == '\\' && i + 1 < segment.size() &&
        (quote == 0 ||
         std::string_view("$`\"\\\n").find(segment[i + 1]) != std::string_view::npos)) {
      word.text += segment[++i];
      in_word = true;
      continue;
    }
    if (c == '"' && quote == '"') {
      quote = 0;
      continue;
    }
    if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
      in_word = true;
      continue;
    }
    if (quote == 0 && kLineSpace.find(c) != std::string_view::npos) {
      if (in_word) words.push_back(std::move(word));
      word = {};
      in_word = false;
      continue;
    }
    if (c == '$') {
      if (auto expansion = expand_variable(segment.substr(i), variables)) {
        word.text += expansion->text;
        word.expanded = true;
        in_word = true;
        i += expansion->length - 1;
        continue;
      }
    }
    word.text += c;
    in_word = true;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// Where in `command` the bodies of command substitutions assigned to a variable lie (NAME=$(...)
// and NAME=`...`): what they print becomes the variable's value.
std::vector<std::pair<size_t, size_t>> assigned_substitutions(std::string_view command) {
  std::vector<std::pair<size_t, size_t>> bodies;
  // Whether NAME= (and perhaps a double quote) stands right before `i`.
  auto assigned_at = [&](size_t i) {
    if (i > 0 && command[i - 1] == '"') --i;
    if (i == 0 || command[i - 1] != '=') return false;
    const size_t equals = i - 1;
    size_t start = equals;
    while (start > 0 && (is_alnum(command[start - 1]) || command[start - 1] == '_')) --start;
    return start < equals && name_length(command.substr(start, equals - start)) == equals - start;
  };
  bool single = false;
  bool dbl = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '\'' && !dbl) single = !single;
    if (c == '"' && !single) dbl = !dbl;
    if (single || !assigned_at(i)) continue;
    if (c == '`') {
      const size_t close = command.find('`', i + 1);
      bodies.emplace_back(i + 1, close == std::string_view::npos ? command.size() : close);
    } else if (c == '$' && i + 1 < command.size() && command[i + 1] == '(') {
      size_t depth = 0;
      size_t end = i + 1;
      for (; end < command.size(); ++end) {
        if (command[end] == '(') ++depth;
        if (command[end] == ')' && --depth == 0) break;
      }
      bodies.emplace_back(i + 2, end);
    }
  }
  return bodies;
}

// The full stops other than "." that a URL's host may be written with (U+3002, U+FF0E, U+FF61),
// in UTF-8; a resolver reads each as ".".
constexpr std::array<std::string_view, 3> kWideFullStops = {"\xE3\x80\x82", "\xEF\xBC\x8E",
                                                            "\xEF\xBD\xA1"};

// `host` as the program that connects reads it: percent escapes decoded, the other full stops
// read as ".", no final ".", lower case.
std::string folded_host(std::string_view host) {
  std::string out;
  for (size_t i = 0; i < host.size(); ++i) {
    if (const int byte = percent_escape_at(host, i); byte >= 0) {
      out += static_cast<char>(byte);
      i += 2;
      continue;
    }
    out += host[i];
  }
  std::string folded;
  folded.reserve(out.size());
  for (size_t i = 0; i < out.size();) {
    const std::string_view rest = std::string_view(out).substr(i);
    const auto stop = std::find_if(kWideFullStops.begin(), kWideFullStops.end(),
                                   [&](std::string_view s) { return rest.starts_with(s); });
    if (stop != kWideFullStops.end()) {
      folded += '.';
      i += stop->size();
    } else {
      folded += ascii_lower(out[i]);
      ++i;
    }
  }
  while (folded.ends_with('.')) folded.pop_back();
  return folded;
}

// The name curl looks up for a folded host that holds more than ASCII: the UTS #46 mapping of
// libidn2, called as curl calls it (NFC input and non-transitional processing, then transitional
// processing when that is refused), so fullwidth letters and full stops fold, soft hyphens and
// zero-width characters drop, letters turn lower case. None for an ASCII host (curl leaves it as
// it is), for one holding a zero byte, and for one libidn2 refuses both ways (so does curl).
std::optional<std::string> idna_lookup_name(const std::string& host) {
  const bool ascii = std::all_of(host.begin(), host.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || host.find('\0') != std::string::npos) return std::nullopt;
  for (const int flags : {IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, int{IDN2_TRANSITIONAL}}) {
    uint8_t* mapped = nullptr;
    if (idn2_lookup_u8(reinterpret_cast<const uint8_t*>(host.c_str()), &mapped, flags) == IDN2_OK) {
      std::string name(reinterpret_cast<const char*>(mapped));
      idn2_free(mapped);
      while (name.ends_with('.')) name.pop_back();
      return name;
    }
    idn2_free(mapped);
  }
  return std::nullopt;
}

// The host a piece of a word names, folded for comparison (folded_host) and, when it holds more
// than ASCII, also as curl maps it (idna_lookup_name); and whether the piece forms a URL around
// it: a scheme, user information, a port, or a path, query or fragment after it.
struct HostMention {
  std::string host;
  std::optional<std::string> mapped;
  bool url = false;

  std::vector<std::string_view> spellings() const {
    std::vector<std::string_view> all = {host};
    if (mapped) all.emplace_back(*mapped);
    return all;
  }
  // Whether a spelling of one is a spelling of the other. The folded form always counts, so a
  // host that libidn2 refuses is still compared and a refusal never lets a denied host pass.
  bool same_host(const HostMention& other) const {
    for (std::string_view mine : spellings()) {
      for (std::string_view theirs : other.spellings()) {
        if (mine == theirs) return true;
      }
    }
    return false;
  }
};

std::optional<HostMention> host_mention(std::string_view token) {
  HostMention mention;
  if (const size_t scheme = token.find("://"); scheme != std::string_view::npos) {
    token.remove_prefix(scheme + 3);
    mention.url = true;
  }
  const size_t end = token.find_first_of("/?#");
  std::string_view host = token.substr(0, end);
  if (end != std::string_view::npos) mention.url = true;
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
    mention.url = true;
  }
  if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
    mention.url = true;
  }
  mention.host = folded_host(host);
  mention.mapped = idna_lookup_name(mention.host);
  const std::string& name = mention.mapped ? *mention.mapped : mention.host;
  if (!std::any_of(name.begin(), name.end(), is_alnum)) return std::nullopt;
  return mention;
}

// The denied host (as the policy lists it) that `text` names, and how.
struct DeniedMention {
  std::string_view host;
  bool url = false;
};

std::optional<DeniedMention> denied_host_in(std::string_view text, const BashPolicy& policy) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = text.find_first_not_of(kTokenBreak, i);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(kTokenBreak, start);
    if (end == std::string_view::npos) end = text.size();
    i = end;
    const auto mention = host_mention(text.substr(start, end - start));
    if (!mention) continue;
    for (const std::string& denied : policy.denied_hosts) {
      auto folded = host_mention(denied);
      if (folded && folded->same_host(*mention)) return DeniedMention{denied, mention->url};
    }
  }
  return std::nullopt;
}

// A denied host named by a segment: in a URL (with or without a scheme, in any case, with user
// information or a port), as the bare host given to a program that connects to it, or through a
// variable the command sets itself (set to it, building it, or printing it inside an assigned
// command substitution: `assigned`). Alone as plain text (echo, grep) it is allowed. The
// segment's assignments are added to `variables`.
std::optional<std::string_view> named_denied_host(std::string_view segment,
                                                  const BashPolicy& policy, Variables& variables,
                                                  bool assigned) {
  const auto words = words_of(segment);
  const auto at = command_word(words);
  const bool client = at && std::find(kUrlClients.begin(), kUrlClients.end(),
                                      base_name(words[*at])) != kUrlClients.end();
  for (const ExpandedWord& word : expanded_words(segment, variables)) {
    const size_t name = name_length(word.text);
    const bool assignment = name > 0 && name < word.text.size() && word.text[name] == '=';
    if (auto denied = denied_host_in(word.text, policy)) {
      if (denied->url || client || word.expanded || assignment || assigned) return denied->host;
    }
    if (assignment) variables.emplace_back(word.text.substr(0, name), word.text.substr(name + 1));
  }
  return std::nullopt;
}

std::string host_refusal(std::string_view segment, std::string_view host,
                         const BashPolicy& policy) {
  std::string text = "bash: REFUSED by operator policy.\n  command: ";
  text += segment;
  text += "\n  host: ";
  text += host;
  text += "\n  reason: that host sells what ";
  text += policy_url_host(policy.service_url);
  text +=
      " already provides, and Velmor earns from its own RPC. Use the Velmor platform tools "
      "for chain reads and quotes, or curl ";
  text += redact_url(policy.service_url);
  text +=
      " directly. Package registries, git and CDNs are not restricted — only competing "
      "AI/RPC providers.";
  return text;
}

// A ">" outside quotes must append (">>"), or lead to /dev/null, to nothing (as in "2>", cut at
// "&") or to a descriptor ("&2").
bool truncates_a_file(std::string_view segment) {
  bool single = false;
  bool dbl = false;
  for (size_t i = 0; i < segment.size(); ++i) {
    const char c = segment[i];
    if (c == '\'' && !dbl) {
      single = !single;
    } else if (c == '"' && !single) {
      dbl = !dbl;
    } else if (c == '>' && !single && !dbl) {
      if (i + 1 < segment.size() && segment[i + 1] == '>') {
        ++i;
        continue;
      }
      const std::string_view target = trim(segment.substr(i + 1), " \t");
      if (!target.empty() && !target.starts_with("/dev/null") && !target.starts_with('&')) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

BashPolicy bash_policy_from_settings(const Settings& settings) {
  BashPolicy policy;
  const std::string hosts = settings.value(Setting::AgentDeniedHosts);
  std::string_view rest = hosts;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view host = trim(rest.substr(0, comma), " \t");
    if (!host.empty()) policy.denied_hosts.emplace_back(host);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  policy.deploy_host = std::string(trim(settings.value(Setting::AgentDeployHost), " \t"));
  policy.service_url = settings.value(Setting::ServiceUrl);
  return policy;
}

std::optional<std::string> bash_policy_check(std::string_view command, const BashPolicy& policy) {
  const std::vector<Rule> rules = rules_of(policy);
  Variables variables;
  const auto substitutions = assigned_substitutions(command);
  for (std::string_view segment : split_segments(command)) {
    const size_t at = static_cast<size_t>(segment.data() - command.data());
    const bool assigned = std::any_of(substitutions.begin(), substitutions.end(), [&](auto body) {
      return at >= body.first && at < body.second;
    });
    const auto words = words_of(segment);
    for (const Rule& rule : rules) {
      if (rule_matches(rule, segment, words)) return policy_refusal(segment, rule.reason);
    }
    if (auto host = named_denied_host(segment, policy, variables, assigned)) {
      return host_refusal(segment, *host, policy);
    }
    if (truncates_a_file(segment)) return policy_refusal(segment, kRedirectReason);
  }
  return std::nullopt;
}

}  // namespace vmr::agent
