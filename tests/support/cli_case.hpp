// Tables of command lines run as a real process: each row names the arguments, the environment,
// the exit code and fragments that standard error must (and must not) hold.
#pragma once

#include <gtest/gtest.h>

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

// "[a] [b] ": the arguments of a case for SCOPED_TRACE, empty ones visible.
inline std::string args_trace(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += "[" + a + "] ";
  return line;
}

// Runs the case and checks its exit code and fragments; returns the run for further checks.
// The caller sets the SCOPED_TRACE so that its own checks carry it too.
inline VmrRun run_cli_case(const CliCase& c) {
  VmrRun r = run_vmr(c.args, c.env);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  for (const auto& s : c.err_contains)
    EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n--- got:\n" << r.err;
  for (const auto& s : c.err_lacks) EXPECT_EQ(r.err.find(s), std::string::npos) << s;
  return r;
}

}  // namespace vmr::testing
