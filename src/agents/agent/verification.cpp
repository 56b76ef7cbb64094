#include "agents/agent/verification.hpp"

#include <locale.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "agents/agent/router_loop.hpp"
#include "agents/sandbox/sandbox.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"

namespace vmr::agent {
namespace {

constexpr size_t kRevParseCap = 4096;
constexpr size_t kStatusCap = 1024 * 1024;
constexpr size_t kReviewCaptureCap = 2 * 1024 * 1024;
constexpr std::string_view kTypeScriptCompiler = "node_modules/.bin/tsc";

struct CheckRow {
  std::string_view marker;
  // The program and its arguments, empty words unused; for tsconfig.json only the arguments of
  // the project's own tsc.
  std::array<std::string_view, 3> argv;
  std::string_view label;
};

const CheckRow kCheckRows[] = {
    {"tsconfig.json", {"--noEmit"}, "tsc --noEmit"},
    {"build.zig", {"zig", "build"}, "zig build"},
    {"Cargo.toml", {"cargo", "check"}, "cargo check"},
    {"go.mod", {"go", "build", "./..."}, "go build ./..."},
    {"dub.json", {"dub", "build"}, "dub build"},
    {"dub.sdl", {"dub", "build"}, "dub build"},
    {"CMakeLists.txt", {"cmake", "--build", "build"}, "cmake --build build"},
    {"Makefile", {"make"}, "make"},
};

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Whether a check's output says a write met a read-only file system: the C library's words for
// EROFS, in any letter case (as C, Go, Node and Python programs print them), or in the words of
// the messages' locale the check ran with.
bool says_read_only(std::string_view output) {
  if (contains_folded(output, "read-only file system") ||
      output.find("EROFS") != std::string_view::npos) {
    return true;
  }
  const locale_t locale = ::newlocale(LC_MESSAGES_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  const std::string_view local = ::strerror_l(EROFS, locale);
  const bool said = !local.empty() && output.find(local) != std::string_view::npos;
  ::freelocale(locale);
  return said;
}

Result<std::string> current_directory() {
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return fail(error_from_errno(errno));
  std::string out = cwd;
  ::free(cwd);
  return out;
}

ShellOptions agent_command_options(const Settings& settings, std::string workdir, size_t cap) {
  ShellOptions options;
  options.workdir = std::move(workdir);
  options.time_limit_s = settings.seconds(Setting::AgentCommandTimeout);
  options.output_cap = cap;
  return options;
}

// The check of `row` in `dir` when its marker is there.
std::optional<ProjectCheck> check_in(const CheckRow& row, const std::string& dir) {
  if (!exists(dir + "/" + std::string(row.marker))) return std::nullopt;
  ProjectCheck check;
  if (row.marker == "tsconfig.json") {
    std::string tsc = dir + "/" + std::string(kTypeScriptCompiler);
    if (!exists(tsc)) return std::nullopt;
    check.argv.push_back(std::move(tsc));
  }
  for (std::string_view word : row.argv) {
    if (!word.empty()) check.argv.emplace_back(word);
  }
  check.label = std::string(row.label);
  check.directory = dir;
  return check;
}

}  // namespace

std::optional<ProjectCheck> detect_project_check(std::string_view directory) {
  std::filesystem::path dir(directory);
  while (true) {
    for (const CheckRow& row : kCheckRows) {
      if (auto check = check_in(row, dir.string())) {
        check->workdir = std::string(directory);
        return check;
      }
    }
    std::filesystem::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
}

Result<CheckRun> run_project_check(const Settings& settings, const ProjectCheck& check) {
  ShellOptions options = agent_command_options(settings, check.workdir, kCheckOutputCap);
  if (check.directory != check.workdir) {
    options.directory = check.directory;
    if (!path_is_within(check.directory, check.workdir)) options.read_only.push_back(check.directory);
  }
  auto run = run_agent_program(check.argv, options);
  if (!run) return fail(run.error());
  if (run->refused) {
    eprint("vmr agent: {} was not run: {}\n", check.label, sanitize_outside_text(*run->refused));
    return fail(Error::AccessDenied);
  }
  if (run->capture_error) return fail(*run->capture_error);
  CheckRun out;
  out.passed = run->code == 0 && !run->timed_out;
  out.read_only_hit = !out.passed && !path_is_within(check.directory, check.workdir) &&
                      (says_read_only(run->out) || says_read_only(run->err));
  out.output = std::move(run->out);
  out.output += run->err;
  if (run->timed_out) {
    out.output +=
        "[timed out after " + std::to_string(settings.seconds(Setting::AgentCommandTimeout)) +
        (run->descendants_ended ? " s: the check and everything it started were killed]\n"
                                : " s: the check was killed, but processes it started outside its "
                                  "process group may still run]\n");
  }
  return out;
}

Result<bool> verify_with_fix_rounds(const Context& ctx, std::string_view key,
                                    std::optional<std::string_view> model, bool mcp_on,
                                    bool full_schemas, bool transcript) {
  const Settings& settings = ctx.settings();
  auto cwd = current_directory();
  if (!cwd) return fail(cwd.error());
  const std::optional<ProjectCheck> check = detect_project_check(*cwd);
  if (!check) return true;
  const std::string where = sanitize_outside_text(check->directory);
  bool told_read_only = false;
  for (uint32_t attempt = 1;; ++attempt) {
    auto run = run_project_check(settings, *check);
    if (!run) return fail(run.error());
    if (run->read_only_hit && !told_read_only) {
      told_read_only = true;
      eprint(
          "\nvmr agent: {} could not write in {}, which is read-only to the agent's commands (they "
          "change only {}); start the agent in {} to let the check build there\n",
          check->label, where, sanitize_outside_text(check->workdir), where);
    }
    if (run->passed) {
      eprint("\n✅ {} passes ({})\n", check->label, where);
      return true;
    }
    if (attempt > kFixRounds) {
      eprint("\n❌ {} STILL FAILS after {} fix attempt(s) — NOT done:\n{}\n", check->label,
             kFixRounds, sanitize_outside_text(run->output));
      return false;
    }
    eprint("\n⚠ {} failed — feeding errors back to the agent (fix {}/{})\n\n", check->label,
           attempt, kFixRounds);
    const std::string task = "Your change does NOT pass `" + check->label + "` (run in " +
                             check->directory + "):\n" + run->output +
                             "\nFix the code so it passes cleanly (don't silence the errors). "
                             "Then stop.";
    agent_run_default(ctx, key, task, model, mcp_on, full_schemas, transcript);
  }
}

namespace {

// What the review's git is run with before its command's words: settings no repository can change,
// since its configuration may be the model's (in a repository made during the task) and the
// review must show what is there: no file system monitor (a program that may never end), no
// untracked cache and every untracked file shown (status.showUntrackedFiles=no would hide new
// files), no pager, no colour and no lock taken; the diff takes no external diff and no textconv
// driver (its own options below). The rest of the user's git configuration, as the sandbox writes
// it (shell_git_config.hpp), and the system's stay, since they decide how git shows files.
const std::vector<std::string> kReviewGit = {"git",
                                             "--no-pager",
                                             "--no-optional-locks",
                                             "-c",
                                             "core.fsmonitor=false",
                                             "-c",
                                             "core.untrackedCache=false",
                                             "-c",
                                             "status.showUntrackedFiles=normal",
                                             "-c",
                                             "color.ui=false"};

std::vector<std::string> review_git(std::initializer_list<std::string_view> words) {
  std::vector<std::string> argv = kReviewGit;
  argv.insert(argv.end(), words.begin(), words.end());
  return argv;
}

// The folder of the nearest .git entry at or above `cwd`, where git finds its repository; none.
std::optional<std::string> repository_top(const std::string& cwd) {
  std::filesystem::path dir(cwd);
  while (true) {
    if (exists((dir / ".git").string())) return dir.string();
    std::filesystem::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
}

// The options of the review's git commands in `cwd`: the repository's top folder readable too
// (git itself is not run outside the sandbox, since the repository's configuration may be the
// model's work).
ShellOptions git_options(const Settings& settings, const std::string& cwd, size_t cap) {
  ShellOptions options = agent_command_options(settings, cwd, cap);
  if (auto top = repository_top(cwd); top && *top != cwd) options.read_only.push_back(*top);
  return options;
}

// How the command `what` of the review failed, as one line for it: why it was not run, its time
// limit, or its exit status and the first line of its standard error; none when it did not fail.
std::optional<std::string> review_failure(const Settings& settings, std::string_view what,
                                          const ShellRun& run) {
  std::string why;
  if (run.refused) {
    why = *run.refused;
  } else if (run.timed_out) {
    why =
        "timed out after " + std::to_string(settings.seconds(Setting::AgentCommandTimeout)) + " s";
  } else if (run.code != 0) {
    why = "exit status " + std::to_string(run.code);
    const std::string_view line = trim(first_line(run.err), " \t\r");
    if (!line.empty()) why += ": " + std::string(line);
  } else {
    return std::nullopt;
  }
  return "(" + std::string(what) + " failed — " + sanitize_outside_text(why) + ")\n";
}

// The words that name a command of the review: "git" and its subcommand.
std::string review_name(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0] != "git") return argv.empty() ? std::string() : argv[0];
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "-c") {
      ++i;
    } else if (!argv[i].starts_with('-')) {
      return "git " + argv[i];
    }
  }
  return "git";
}

void print_git_output(const Settings& settings, const std::string& cwd,
                      const std::vector<std::string>& argv) {
  auto run = run_agent_program(argv, git_options(settings, cwd, kReviewCaptureCap));
  if (!run) return;
  if (auto failed = review_failure(settings, review_name(argv), *run)) {
    stderr_write(*failed);
    return;
  }
  if (run->out.empty()) return;
  // A longer output is shown cut, whatever its full length was.
  eprint("{}\n", sanitize_outside_text(std::string_view(run->out).substr(0, kReviewShown)));
}

// The git settings and hooks that changed during the task under way, one line each.
void print_git_changes() {
  const std::shared_ptr<const GitGuard> guard = current_task_git_guard();
  if (!guard) return;
  const std::vector<GitChange> changes = guard->changes();
  if (changes.empty()) return;
  stderr_write(
      "⚠ git settings and hooks changed during the task — git runs what they name, with your "
      "rights, when you use it here:\n");
  for (const GitChange& change : changes) {
    eprint("  {}: {}\n", sanitize_outside_text(change.path), sanitize_outside_text(change.what));
  }
}

}  // namespace

void run_and_print_output(const Settings& settings, const std::vector<std::string>& argv) {
  if (auto cwd = current_directory()) print_git_output(settings, *cwd, argv);
}

void run_change_review(const Settings& settings) {
  stderr_write("\n── changes under cwd (review the coding) ──\n");
  print_git_changes();
  auto cwd = current_directory();
  std::optional<ShellRun> inside;
  if (cwd) {
    const std::vector<std::string> argv = review_git({"rev-parse", "--is-inside-work-tree"});
    if (auto run = run_agent_program(argv, git_options(settings, *cwd, kRevParseCap))) {
      inside = std::move(*run);
    }
  }
  if (inside && inside->refused) {
    eprint("(no review: {})\n", sanitize_outside_text(*inside->refused));
    return;
  }
  // In a repository, a git that fails says so; outside one, it is what git says.
  if (inside && repository_top(*cwd)) {
    if (auto failed = review_failure(settings, "git rev-parse", *inside)) {
      stderr_write(*failed);
      return;
    }
  }
  if (!inside || inside->code != 0 || inside->timed_out || inside->capture_error ||
      trim(inside->out, " \t\r\n") != "true") {
    stderr_write(
        "(not a git repository — no diff available. The agent's file changes are\n"
        " NOT shown below, so review them by hand before trusting this run.)\n");
    return;
  }
  const std::vector<std::string> status = review_git({"status", "--porcelain", "--", "."});
  auto porcelain = run_agent_program(status, git_options(settings, *cwd, kStatusCap));
  if (porcelain) {
    if (auto failed = review_failure(settings, "git status", *porcelain)) {
      stderr_write(*failed);
      return;
    }
    if (trim(porcelain->out, " \t\r\n").empty()) {
      stderr_write("(no changes under cwd)\n");
      return;
    }
  }
  print_git_output(settings, *cwd, review_git({"status", "--short", "--", "."}));
  print_git_output(settings, *cwd,
                   review_git({"diff", "--no-ext-diff", "--no-textconv", "--", "."}));
}

}  // namespace vmr::agent
