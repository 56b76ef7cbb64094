// The `cl` family's usage text.
#pragma once

#include <string_view>

namespace vmr {

extern const std::string_view kClUsageText;

// Writes kClUsageText to standard error.
void print_cl_usage();

}  // namespace vmr
