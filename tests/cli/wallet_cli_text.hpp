// Reading the `vmr wallet` output that the end-to-end tests need again: the address of a wallet a
// command has just created or imported.
#pragma once

#include <string>

namespace vmr::testing {

// The address printed after "Address:  " (empty when absent).
inline std::string printed_address(const std::string& err) {
  const std::string label = "Address:  ";
  const size_t at = err.find(label);
  if (at == std::string::npos) return {};
  const size_t start = at + label.size();
  return err.substr(start, err.find('\n', start) - start);
}

}  // namespace vmr::testing
