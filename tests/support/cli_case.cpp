/*
 * Turns one table row into one run and checks it with non-fatal expectations, so a row that fails
 * still reports every mismatch and hands its run back to the caller.
 */
#include "support/cli_case.hpp"

#include <gtest/gtest.h>

namespace vmr::testing {

std::string args_trace(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += "[" + a + "] ";
  return line;
}

VmrRun expect_cli_case(const CliCase& c, VmrRunner run) {
  VmrRun r = run(c.args, c.env, std::nullopt);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  for (const auto& s : c.err_contains)
    EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n--- got:\n" << r.err;
  for (const auto& s : c.err_lacks) EXPECT_EQ(r.err.find(s), std::string::npos) << s;
  return r;
}

}  // namespace vmr::testing
