// The sandbox's probe against the machine: wherever bubblewrap runs, the probe finds that the
// sandbox can be built. The sandbox tests skip where the machine lacks bubblewrap, never on the
// probe's word; this is where a probe that breaks on a machine with a working bubblewrap fails.
#include <gtest/gtest.h>

#include "agents/sandbox/shell_command.hpp"
#include "support/bubblewrap.hpp"

namespace vmr::agent {
namespace {

TEST(SandboxProbe, WorksWhereverBubblewrapRuns) {
  if (const auto why = testing::machine_lacks_bubblewrap()) GTEST_SKIP() << *why;
  const SandboxProbe& probe = shell_sandbox_probe();
  EXPECT_TRUE(probe.works) << probe.why_not;
  EXPECT_EQ(probe.why_not, "");
}

}  // namespace
}  // namespace vmr::agent
