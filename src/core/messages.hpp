// Printers that core calls but that other command families share: each writes one message to
// standard error under one lock.
#pragma once

#include <string_view>

#include "core/error.hpp"

namespace vmr {

// "Unknown option: " + option + "\n": an option a command does not know, before its usage text.
void print_unknown_option(std::string_view option);

// "Error fetching account: error." + the error's name + "\n": a failed account read.
void print_error_fetching_account(Error e);

// "Error: could not determine binary path\n": the running executable's path could not be found.
void print_no_binary_path();

}  // namespace vmr
