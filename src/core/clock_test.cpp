// The wait scale as the entry point takes it from its settings.
#include "core/clock.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/settings.hpp"
#include "support/scoped_env.hpp"

namespace vmr {
namespace {

// The factor comes from the settings given, not from the environment of the moment; a text that
// is no finite number of at least 0 leaves sleeps unscaled.
TEST(WaitScale, ReadFromTheSettingsGiven) {
  testing::ScopedEnv env("VELMOR_WAIT_SCALE", "0");
  Settings settings;
  EXPECT_EQ(wait_scale_of(settings), 1.0);
  const std::vector<std::pair<std::string, double>> cases = {
      {"0", 0.0},    {"0.25", 0.25}, {"3", 3.0},   {"", 1.0},    {"-1", 1.0},
      {"fast", 1.0}, {"2x", 1.0},    {"inf", 1.0}, {"nan", 1.0},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    settings.set(Setting::WaitScale, text);
    EXPECT_EQ(wait_scale_of(settings), want);
  }
}

}  // namespace
}  // namespace vmr
