// The `governance` family's usage text.
#pragma once

#include <string_view>

namespace vmr {

extern const std::string_view kGovUsageText;

// Writes kGovUsageText to standard error.
void print_gov_usage();

}  // namespace vmr
