#include "support/tmux_session.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "core/process.hpp"
#include "support/test_files.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

// Longest a vmr run (and the pane kept after it) may last, so that nothing outlives a test binary
// that dies before it could end its sessions.
constexpr std::string_view kTmuxRunLimitSeconds = "600";
// How often a job run with job control may be stopped and continued.
constexpr int kJobRounds = 8;
// How often a session is tried on a server that was ending as it started.
constexpr int kServerStartTries = 5;

// The test process's own tmux server: its socket and a configuration without a status line (the
// pane then has the window's full size) that every session of this process starts with.
struct TmuxServer {
  std::string dir = make_temp_dir();
  std::string socket = dir + "/tmux.sock";
  std::string config = dir + "/tmux.conf";

  TmuxServer() {
    std::ofstream(config) << "set -g status off\n"
                             "set -g default-terminal tmux-256color\n"
                             "set -g escape-time 0\n"
                             "set -g history-limit 0\n";
  }
  ~TmuxServer() {
    const std::vector<std::string> argv = {"tmux", "-S", socket, "kill-server"};
    (void)run_child_status(argv);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

TmuxServer& tmux_server() {
  static TmuxServer server;
  return server;
}

// Runs one tmux command on the process's server; its standard output, or throws.
std::string tmux(std::vector<std::string> args) {
  const TmuxServer& server = tmux_server();
  std::vector<std::string> argv = {"tmux", "-S", server.socket, "-f", server.config};
  argv.insert(argv.end(), std::make_move_iterator(args.begin()),
              std::make_move_iterator(args.end()));
  ChildOptions options;
  options.time_limit_ms = 10'000;
  auto r = run_child(argv, options);
  if (!r || !r->exited_ok()) {
    std::string what = "tmux " + argv[5] + " failed";
    if (r) what += ": " + r->err;
    throw std::runtime_error(what);
  }
  return std::move(r->out);
}

std::string target(const std::string& name) { return name + ":0.0"; }

// Polls `done` every 20 ms until it holds or the deadline passes.
template <class F>
bool poll_until(std::chrono::milliseconds deadline, F done) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The processes `pid` has started, from every one of its threads.
std::vector<pid_t> child_pids(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ignored;
  for (const auto& task :
       std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), ignored)) {
    std::ifstream in(task.path() / "children");
    pid_t child = 0;
    while (in >> child) out.push_back(child);
  }
  return out;
}

// The bytes a process's write calls have passed on, from its /proc/<pid>/io ("wchar: <n>").
uint64_t bytes_written_by(const std::string& io_path) {
  std::istringstream io(read_file(io_path));
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  throw std::runtime_error("the write count of " + io_path + " cannot be read");
}

std::string process_name(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/comm", pid));
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::map<std::string, std::string> tui_devnet_environment(const std::string& rpc_url) {
  return {{"VELMOR_DEVNET_RPC_URL", rpc_url},
          {"VELMOR_DEVNET_WS_URL", "ws://127.0.0.1:1/"},
          {"VELMOR_RELAY_URL", "ws://127.0.0.1:1/vmrchan"}};
}

std::string paste_with_its_end_marker(std::string_view pasted, std::string_view typed,
                                      std::string_view answer) {
  constexpr std::string_view kStart = "\x1b[200~", kEnd = "\x1b[201~";
  std::string text(pasted);
  text += kEnd;
  text += typed;
  text += kStart;
  for (int i = 0; i < 2000; ++i) {
    text += kEnd;
    text += kStart;
  }
  text += kEnd;
  text += answer;
  return text;
}

bool TmuxSession::available() {
  const std::vector<std::string> argv = {"tmux", "-V"};
  return run_child_status(argv) == 0;
}

TmuxSession::TmuxSession(const TmuxRunOptions& options) {
  static std::atomic<int> sessions{0};
  name_ = fmt::format("vmr{}", sessions++);
  const std::string dir = tmux_server().dir;
  stderr_path_ = fmt::format("{}/{}.stderr", dir, name_);
  status_path_ = fmt::format("{}/{}.status", dir, name_);
  line_path_ = fmt::format("{}/{}.line", dir, name_);

  std::map<std::string, std::string> env = options.env;
  if (!env.contains("HOME")) env["HOME"] = make_temp_dir();
  home_ = env["HOME"];
  env["TERM"] = "tmux-256color";
  // The application's threads wait in real time here: with scaled-away waits a failing PubSub or
  // relay endpoint would be retried without pause for the whole test.
  if (!env.contains("VELMOR_WAIT_SCALE")) env["VELMOR_WAIT_SCALE"] = "1";

  // env -i: vmr sees only the test's environment, not the tmux server's. The shell keeps the pane
  // open after vmr ends, touching nothing of the terminal, and records the exit status and the
  // time of the end (bash's clock, read without starting a process).
  std::vector<std::string> args = {"new-session", "-d",
                                   "-s",          name_,
                                   "-x",          std::to_string(options.cols),
                                   "-y",          std::to_string(options.rows),
                                   "--",          "env",
                                   "-i"};
  for (std::string& entry : vmr_environment(env)) args.push_back(std::move(entry));
  // With job control a stopped job waits for a line at the terminal, then goes on in the
  // foreground, as after `fg` at a prompt. A job that stops again inside `fg` ends the command
  // bash is running, so each round is a command of its own (kJobRounds of them), not a loop.
  const std::string ended = "st=$? t=$EPOCHREALTIME";  // right after vmr (or its job) returns
  std::string run = "timeout --foreground \"$limit\" \"$@\" 2>\"$err\"; " + ended + "\n";
  if (options.job_control) {
    run = "set -m\n" + run;
    for (int i = 0; i < kJobRounds; ++i) {
      run += "if jobs %1 >/dev/null 2>&1; then read -r line; fg >/dev/null; " + ended + "; fi\n";
    }
  }
  run += "echo \"$st $t\" >\"$status.part\"; mv \"$status.part\" \"$status\"; ";
  if (options.read_line_after) {
    run +=
        "IFS= read -r line; printf '%s' \"$line\" >\"$status.line\"; mv \"$status.line\" "
        "\"$read_line\"; ";
  }
  args.insert(
      args.end(),
      {"/bin/bash", "-c",
       "err=$1; status=$2; read_line=$3; limit=$4; shift 4; " + run + "exec sleep \"$limit\"", "sh",
       stderr_path_, status_path_, line_path_, std::string(kTmuxRunLimitSeconds), vmr_binary()});
  args.insert(args.end(), options.args.begin(), options.args.end());
  // The server ends with its last session: a session started while it is still on its way out
  // meets a server that exits under it, and the next try starts a new one.
  for (int attempt = 1;; ++attempt) {
    try {
      tmux(args);
      return;
    } catch (const std::runtime_error& e) {
      if (attempt == kServerStartTries ||
          std::string_view(e.what()).find("server exited unexpectedly") == std::string_view::npos) {
        throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

TmuxSession::~TmuxSession() {
  try {
    tmux({"kill-session", "-t", name_});
  } catch (const std::exception&) {
    // Already gone with the server.
  }
}

void TmuxSession::keys(std::initializer_list<std::string_view> names) {
  std::vector<std::string> args = {"send-keys", "-t", target(name_)};
  for (std::string_view n : names) args.emplace_back(n);
  tmux(std::move(args));
}

void TmuxSession::held_key(std::string_view name, std::chrono::milliseconds first_repeat,
                           int repeats, std::chrono::milliseconds interval) {
  const auto seconds = [](std::chrono::milliseconds ms) {
    return fmt::format("{}.{:03}", ms.count() / 1000, ms.count() % 1000);
  };
  std::vector<std::string> args = {"send-keys", "-t", target(name_), std::string(name)};
  for (int i = 0; i < repeats; ++i) {
    const std::string wait = seconds(i == 0 ? first_repeat : interval);
    for (std::string word :
         {std::string(";"), std::string("run-shell"), std::string("-d"), wait, std::string(";"),
          std::string("send-keys"), std::string("-t"), target(name_), std::string(name)}) {
      args.push_back(std::move(word));
    }
  }
  tmux(std::move(args));
}

void TmuxSession::literal(std::string_view text) {
  tmux({"send-keys", "-t", target(name_), "-l", "--", std::string(text)});
}

void TmuxSession::raw(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", target(name_), "-H"};
  for (unsigned char c : bytes) args.push_back(fmt::format("{:02x}", c));
  tmux(std::move(args));
}

void TmuxSession::paste(std::string_view text, bool bracketed) {
  const std::string file = tmux_server().dir + "/" + name_ + ".paste";
  std::ofstream(file, std::ios::binary) << text;
  const std::string buffer = name_ + "-paste";
  tmux({"load-buffer", "-b", buffer, file});
  std::vector<std::string> args = {"paste-buffer", "-r", "-d", "-b", buffer, "-t", target(name_)};
  if (bracketed) args.insert(args.begin() + 1, "-p");
  tmux(std::move(args));
  std::filesystem::remove(file);
}

uint64_t TmuxSession::server_bytes_written() const {
  return bytes_written_by("/proc/" + format("#{pid}") + "/io");
}

std::optional<std::chrono::system_clock::time_point> TmuxSession::wait_for_server_writes(
    uint64_t before, uint64_t bytes, std::chrono::milliseconds deadline) const {
  // The server's id once: every look after it reads one file and asks tmux nothing, which would
  // add its reply to the count.
  const std::string io = "/proc/" + format("#{pid}") + "/io";
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (bytes_written_by(io) - before < bytes) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::chrono::system_clock::now();
}

void TmuxSession::resize(uint16_t cols, uint16_t rows) {
  tmux({"resize-window", "-t", name_, "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

pid_t TmuxSession::vmr_pid() const {
  const std::string vmr = std::filesystem::path(vmr_binary()).filename().string();
  std::vector<pid_t> todo = {static_cast<pid_t>(std::stoi(format("#{pane_pid}")))};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    if (process_name(pid) == vmr) return pid;
    for (const pid_t child : child_pids(pid)) todo.push_back(child);
  }
  throw std::runtime_error("vmr is not running");
}

void TmuxSession::signal_job(int signal) {
  const pid_t group = ::getpgid(vmr_pid());
  if (group <= 0 || ::kill(-group, signal) != 0) throw std::runtime_error("kill failed");
}

void TmuxSession::signal_vmr(int signal) {
  if (::kill(vmr_pid(), signal) != 0) throw std::runtime_error("kill failed");
}

void TmuxSession::signal_vmr_burst(const std::vector<int>& signals) {
  const pid_t pid = vmr_pid();
  for (const int signal : signals) {
    if (::kill(pid, signal) != 0) throw std::runtime_error("kill failed");
  }
}

bool TmuxSession::vmr_stopped() const {
  // The state is the field after the name, which ends at the last ')'.
  const std::string stat = read_file(fmt::format("/proc/{}/stat", vmr_pid()));
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

std::string TmuxSession::terminal_settings() const {
  const std::vector<std::string> argv = {"stty", "-F", format("#{pane_tty}"), "-a"};
  auto r = run_child(argv, ChildOptions{});
  if (!r || !r->exited_ok()) throw std::runtime_error("stty failed");
  return std::move(r->out);
}

std::string TmuxSession::screen() const {
  return tmux({"capture-pane", "-p", "-t", target(name_)});
}

std::string TmuxSession::screen_with_colours() const {
  return tmux({"capture-pane", "-p", "-e", "-t", target(name_)});
}

bool TmuxSession::wait_for_text(std::string_view text, std::chrono::milliseconds deadline) {
  return poll_until(deadline, [&] { return screen().find(text) != std::string::npos; });
}

void TmuxSession::keys_after_a_pause(std::initializer_list<std::string_view> names) {
  std::this_thread::sleep_for(kConfirmPause);
  keys(names);
}

std::optional<int> TmuxSession::wait_for_exit(std::chrono::milliseconds deadline) {
  std::optional<int> status;
  poll_until(deadline, [&] {
    if (::access(status_path_.c_str(), F_OK) != 0) return false;
    // "<status> <seconds>.<microseconds>", the fraction after the locale's decimal mark.
    std::istringstream line(read_file(status_path_));
    int code = 0;
    int64_t seconds = 0;
    char mark = 0;
    std::string micros;
    line >> code >> seconds >> mark >> micros;
    status = code;
    micros.resize(6, '0');
    exit_time_ = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(seconds) + std::chrono::microseconds(std::stoll(micros))));
    return true;
  });
  return status;
}

std::optional<std::string> TmuxSession::shell_line(std::chrono::milliseconds deadline) {
  std::optional<std::string> line;
  poll_until(deadline, [&] {
    if (::access(line_path_.c_str(), F_OK) != 0) return false;
    line = read_file(line_path_);
    return true;
  });
  return line;
}

bool TmuxSession::wait_for_primary_screen(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (alternate_screen()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TmuxSession::QuitTimes TmuxSession::quit_with_ctrl_c(std::chrono::milliseconds deadline) {
  QuitTimes times;
  const auto asked = std::chrono::system_clock::now();
  keys({"C-c"});
  times.status = wait_for_exit(deadline);
  if (times.status) {
    times.to_exit = std::chrono::duration_cast<std::chrono::milliseconds>(*exit_time_ - asked);
  } else {
    times.to_exit = deadline;
  }
  return times;
}

std::string TmuxSession::format(std::string_view spec) const {
  std::string out = tmux({"display-message", "-p", "-t", target(name_), std::string(spec)});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool TmuxSession::alternate_screen() const { return format("#{alternate_on}") == "1"; }

bool TmuxSession::cursor_visible() const { return format("#{cursor_flag}") == "1"; }

bool TmuxSession::mouse_reporting() const {
  return format("#{mouse_any_flag}") == "1" || format("#{mouse_all_flag}") == "1";
}

std::string TmuxSession::stderr_text() const { return read_file(stderr_path_); }

}  // namespace vmr::testing
