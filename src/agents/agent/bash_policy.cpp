#include "agents/agent/bash_policy.hpp"

#include <algorithm>
#include <array>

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

constexpr std::array<std::string_view, 4> kUrlPrefixes = {"https://", "http://", "wss://", "ws://"};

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

std::string refusal(std::string_view segment, std::string_view reason) {
  std::string text = "bash: REFUSED by operator policy.\n  command: ";
  text += segment;
  text += "\n  reason: ";
  text += reason;
  return text;
}

// The host of a URL: what follows "scheme://" up to a path, port, query or fragment.
std::string_view url_host(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return url.substr(0, url.find_first_of("/:?#"));
}

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::optional<std::string> check_hosts(std::string_view segment, const BashPolicy& policy) {
  constexpr std::string_view kHostEnd = "\t\n\r \"'),/:;[\\{";
  size_t i = 0;
  while (i < segment.size()) {
    const char c = segment[i];
    if (c != 'h' && c != 'w') {
      ++i;
      continue;
    }
    const std::string_view rest = segment.substr(i);
    const auto prefix = std::find_if(kUrlPrefixes.begin(), kUrlPrefixes.end(),
                                     [&](std::string_view p) { return rest.starts_with(p); });
    if (prefix == kUrlPrefixes.end()) {
      ++i;
      continue;
    }
    const size_t start = i + prefix->size();
    size_t end = segment.find_first_of(kHostEnd, start);
    if (end == std::string_view::npos) end = segment.size();
    const std::string_view host = segment.substr(start, end - start);
    if (std::any_of(host.begin(), host.end(), is_alnum)) {
      for (const std::string& denied : policy.denied_hosts) {
        if (host != denied) continue;
        std::string text = "bash: REFUSED by operator policy.\n  command: ";
        text += segment;
        text += "\n  host: ";
        text += host;
        text += "\n  reason: that host sells what ";
        text += url_host(policy.service_url);
        text +=
            " already provides, and Velmor earns from its own RPC. Use the Velmor platform tools "
            "for chain reads and quotes, or curl ";
        text += redact_url(policy.service_url);
        text +=
            " directly. Package registries, git and CDNs are not restricted — only competing "
            "AI/RPC providers.";
        return text;
      }
    }
    i = end;
  }
  return std::nullopt;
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

BashPolicy bash_policy_from_settings() {
  BashPolicy policy;
  const std::string hosts = setting_value(Setting::AgentDeniedHosts);
  std::string_view rest = hosts;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view host = trim(rest.substr(0, comma), " \t");
    if (!host.empty()) policy.denied_hosts.emplace_back(host);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  policy.deploy_host = std::string(trim(setting_value(Setting::AgentDeployHost), " \t"));
  policy.service_url = setting_value(Setting::ServiceUrl);
  return policy;
}

std::optional<std::string> bash_policy_check(std::string_view command, const BashPolicy& policy) {
  const std::vector<Rule> rules = rules_of(policy);
  for (std::string_view segment : split_segments(command)) {
    const auto words = words_of(segment);
    for (const Rule& rule : rules) {
      if (rule_matches(rule, segment, words)) return refusal(segment, rule.reason);
    }
    if (auto host = check_hosts(segment, policy)) return host;
    if (truncates_a_file(segment)) return refusal(segment, kRedirectReason);
  }
  return std::nullopt;
}

}  // namespace vmr::agent
