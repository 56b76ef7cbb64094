// Tests of a routine that has a vector form run twice: with the processor's vector units where it
// has any, and with them turned off, so that the portable form is checked on every machine too.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/cpu_features.hpp"

namespace vmr::testing {

// The parameter is whether the vector units are off for the test.
class VectorUnitsOnAndOff : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    set_avx2_off_for_testing(GetParam());
    // Without vector units this case would run the portable form a second time and pass as if
    // the vector form had been checked; it is a row this machine does not run.
    if (!GetParam() && !cpu_has_avx2())
      GTEST_SKIP() << "machine: no AVX2 (the vector form is not run)";
  }
  void TearDown() override { set_avx2_off_for_testing(false); }
};

inline std::string vector_units_case_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Portable" : "VectorUnitsWhereThereAreAny";
}

}  // namespace vmr::testing
