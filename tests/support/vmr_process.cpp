#include "support/vmr_process.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "core/process.hpp"

namespace vmr::testing {

std::string vmr_binary() { return VMR_BINARY; }

namespace {

// The folders make_temp_dir made, removed when the process ends: a run of the suite makes thousands
// (a home for every run of vmr, wallets among them), which would otherwise stay in /tmp. Built at
// the first call, which every holder of such a folder makes while it is being built, so it is
// destroyed after them: a tmux server or a node is gone before its folder is.
class MadeTempDirs {
 public:
  ~MadeTempDirs() {
    // A forked child that calls exit leaves its parent's folders alone.
    if (::getpid() != owner_) return;
    std::lock_guard lock(mutex_);
    for (const std::string& dir : dirs_) remove_made_dir(dir);
  }
  void add(std::string dir) {
    std::lock_guard lock(mutex_);
    dirs_.push_back(std::move(dir));
  }

 private:
  // A test may leave a folder without the owner's rights (a refused write), which removal needs.
  static void remove_made_dir(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ec) return;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code ignored;
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(dir, ec);
  }

  const pid_t owner_ = ::getpid();
  std::mutex mutex_;
  std::vector<std::string> dirs_;
};

}  // namespace

std::string make_temp_dir() {
  static MadeTempDirs made;
  std::string tmpl = "/tmp/vmr-test-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  made.add(tmpl);
  return tmpl;
}

std::vector<std::string> vmr_environment(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> vars;
  const char* path = std::getenv("PATH");
  vars["PATH"] = path != nullptr ? path : "/usr/bin:/bin";
  // A fresh home only where the caller names none: a forked child that drops to another user
  // would leave one behind that no one removes.
  if (!env.contains("HOME")) vars["HOME"] = make_temp_dir();
  vars["VELMOR_WAIT_SCALE"] = "0";
  if (const char* asan = std::getenv("ASAN_OPTIONS")) vars["ASAN_OPTIONS"] = asan;
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> entries;
  for (const auto& [k, v] : vars) entries.push_back(k + "=" + v);
  return entries;
}

pid_t spawn_vmr(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const posix_spawn_file_actions_t& actions) {
  std::vector<std::string> argv{vmr_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envs = vmr_environment(env);
  std::vector<char*> av, ev;
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  for (auto& e : envs) ev.push_back(e.data());
  ev.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, av[0], &actions, nullptr, av.data(), ev.data()) != 0) return -1;
  return pid;
}

namespace {

VmrRun run_vmr_limited(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env,
                       std::optional<std::string> stdin_data, std::optional<uint64_t> limit_ms) {
  ChildOptions opt;
  opt.env = vmr_environment(env);
  if (stdin_data) opt.stdin_data = *stdin_data;
  opt.time_limit_ms = limit_ms;

  std::vector<std::string> argv{vmr_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_child(argv, opt);
  VmrRun run;
  if (!r) return run;
  run.out = std::move(r->out);
  run.err = std::move(r->err);
  if (r->ending == ChildResult::Ending::Exited) run.exit_code = r->code;
  return run;
}

}  // namespace

VmrRun run_vmr(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               std::optional<std::string> stdin_data) {
  return run_vmr_limited(args, env, std::move(stdin_data), std::nullopt);
}

VmrRun run_vmr_within(uint64_t limit_ms, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) {
  return run_vmr_limited(args, env, std::nullopt, limit_ms);
}

}  // namespace vmr::testing
