#include "core/suggest.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vmr {
namespace {

TEST(Suggest, NearestWordsWithinASlipWithoutCase) {
  const std::vector<std::string_view> words = {"list",      "show",      "swap",
                                               "add-liq-n", "add-liq-1", "rm"};
  struct Case {
    std::string_view typed;
    std::vector<std::string_view> nearest;
  };
  const Case cases[] = {
      {"lsit", {"list"}},  // two neighbours swapped
      {"LIST", {"list"}},  // letter case is no slip
      {"shwo", {"show"}},
      {"swpa", {"swap"}},
      {"sw", {"show", "swap"}},                   // two deletions from either
      {"add-liq-2", {"add-liq-n", "add-liq-1"}},  // equally near: both, in list order
      {"rn", {"rm"}},                             // a short word takes one slip
      {"xy", {}},                                 // ... and not two
      {"frobnicate", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(nearest_words(c.typed, words), c.nearest);
  }
  EXPECT_EQ(quoted_choices({"a"}), "'a'");
  EXPECT_EQ(quoted_choices({"a", "b", "c"}), "'a', 'b' or 'c'");
}

}  // namespace
}  // namespace vmr
