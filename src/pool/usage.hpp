// The usage text of `vmr pool`: every subcommand with its syntax and options, and examples.
#pragma once

#include <string>

namespace vmr {

// The whole usage text, with the built-in default program id in its `pool show` example.
std::string pool_usage_text();

// Prints pool_usage_text() to standard error in one locked write.
void print_pool_usage();

}  // namespace vmr
