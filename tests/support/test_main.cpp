// The main of every test binary. A binary runs many cases in one process (CTest runs it in a few
// shards), so the cases share that process's local node and service stand-in: each is reset on a
// case's first use of it, which gives every case the fresh one it would have had in a process of
// its own, and costs nothing to the cases that use neither.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/local_node.hpp"
#include "support/service_stand_in.hpp"

namespace {

class StandInResetListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    vmr::testing::LocalNode::reset_before_next_use();
    vmr::testing::ServiceStandIn::reset_before_next_use();
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new StandInResetListener);
  return RUN_ALL_TESTS();
}
