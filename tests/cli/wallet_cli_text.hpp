// Reading the `vmr wallet` output that the end-to-end tests need again: the address of a wallet a
// command has just created or imported.
#pragma once

#include <string>

#include "support/text_forms.hpp"

namespace vmr::testing {

// The address printed after "Address:  " (empty when absent).
inline std::string printed_address(const std::string& err) {
  return rest_of_line_after(err, "Address:  ");
}

}  // namespace vmr::testing
