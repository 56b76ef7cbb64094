#include "support/vmr_process.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

#include "core/process.hpp"

namespace vmr::testing {

std::string vmr_binary() { return VMR_BINARY; }

std::string make_temp_dir() {
  std::string tmpl = "/tmp/vmr-test-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

VmrRun run_vmr(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               std::optional<std::string> stdin_data) {
  std::map<std::string, std::string> vars;
  const char* path = std::getenv("PATH");
  vars["PATH"] = path != nullptr ? path : "/usr/bin:/bin";
  vars["HOME"] = make_temp_dir();
  vars["VELMOR_WAIT_SCALE"] = "0";
  if (const char* asan = std::getenv("ASAN_OPTIONS")) vars["ASAN_OPTIONS"] = asan;
  for (const auto& [k, v] : env) vars[k] = v;

  ChildOptions opt;
  opt.env.emplace();
  for (const auto& [k, v] : vars) opt.env->push_back(k + "=" + v);
  if (stdin_data) opt.stdin_data = *stdin_data;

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

}  // namespace vmr::testing
