// One row of a table-driven end-to-end test: a command line, its environment, and the exit status
// and standard-error fragments it must (and must not) produce.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/vmr_process.hpp"

namespace vmr::testing {

struct CliCase {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int exit_code;
  std::vector<std::string> err_contains;  // fixed lines or fragments of standard error
  std::vector<std::string> err_lacks = {};
};

// "[a] [b] ": the arguments as a trace label in which empty and spaced arguments stay visible.
std::string args_trace(const std::vector<std::string>& args);

// Runs the case and checks its exit status and standard-error fragments; the caller puts the
// case's trace around it. Returns the run for further checks.
VmrRun expect_cli_case(const CliCase& c, VmrRunner run = run_vmr);

}  // namespace vmr::testing
