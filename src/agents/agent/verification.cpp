#include "agents/agent/verification.hpp"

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
      if (auto check = check_in(row, dir.string())) return check;
    }
    std::filesystem::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
}

Result<CheckRun> run_project_check(const Settings& settings, const ProjectCheck& check) {
  auto run = run_agent_program(check.argv,
                               agent_command_options(settings, check.directory, kCheckOutputCap));
  if (!run) return fail(run.error());
  if (run->refused) {
    eprint("vmr agent: {} was not run: {}\n", check.label, sanitize_outside_text(*run->refused));
    return fail(Error::AccessDenied);
  }
  if (run->capture_error) return fail(*run->capture_error);
  CheckRun out;
  out.passed = run->code == 0 && !run->timed_out;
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
  for (uint32_t attempt = 1;; ++attempt) {
    auto run = run_project_check(settings, *check);
    if (!run) return fail(run.error());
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

// The options of the review's git commands in `cwd`: the repository's top folder readable too,
// found by its .git entry (git itself is not run outside the sandbox, since the repository's
// configuration may be the model's work).
ShellOptions git_options(const Settings& settings, const std::string& cwd, size_t cap) {
  ShellOptions options = agent_command_options(settings, cwd, cap);
  std::filesystem::path dir(cwd);
  while (true) {
    if (exists((dir / ".git").string())) {
      if (dir.string() != cwd) options.read_only.push_back(dir.string());
      break;
    }
    std::filesystem::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) break;
    dir = std::move(parent);
  }
  return options;
}

void print_git_output(const Settings& settings, const std::string& cwd,
                      const std::vector<std::string>& argv) {
  auto run = run_agent_program(argv, git_options(settings, cwd, kReviewCaptureCap));
  if (!run || run->out.empty()) return;
  // A longer output is shown cut, whatever its full length was.
  eprint("{}\n", sanitize_outside_text(std::string_view(run->out).substr(0, kReviewShown)));
}

}  // namespace

void run_and_print_output(const Settings& settings, const std::vector<std::string>& argv) {
  if (auto cwd = current_directory()) print_git_output(settings, *cwd, argv);
}

void run_change_review(const Settings& settings) {
  stderr_write("\n── changes under cwd (review the coding) ──\n");
  auto cwd = current_directory();
  std::optional<ShellRun> inside;
  if (cwd) {
    const std::vector<std::string> argv = {"git", "rev-parse", "--is-inside-work-tree"};
    if (auto run = run_agent_program(argv, git_options(settings, *cwd, kRevParseCap))) {
      inside = std::move(*run);
    }
  }
  if (inside && inside->refused) {
    eprint("(no review: {})\n", sanitize_outside_text(*inside->refused));
    return;
  }
  if (!inside || inside->code != 0 || inside->timed_out || inside->capture_error ||
      trim(inside->out, " \t\r\n") != "true") {
    stderr_write(
        "(not a git repository — no diff available. The agent's file changes are\n"
        " NOT shown below, so review them by hand before trusting this run.)\n");
    return;
  }
  const std::vector<std::string> status = {"git", "status", "--porcelain", "--", "."};
  auto porcelain = run_agent_program(status, git_options(settings, *cwd, kStatusCap));
  if (porcelain && trim(porcelain->out, " \t\r\n").empty()) {
    stderr_write("(no changes under cwd)\n");
    return;
  }
  print_git_output(settings, *cwd, {"git", "status", "--short", "--", "."});
  print_git_output(settings, *cwd, {"git", "--no-pager", "diff", "--", "."});
}

}  // namespace vmr::agent
