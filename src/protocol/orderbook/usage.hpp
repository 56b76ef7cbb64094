// The help text of `vmr orderbook`.
#pragma once

#include <string_view>

namespace vmr {

extern const std::string_view kOrderbookHelp;

// Prints the help text in one write.
void print_orderbook_help();

}  // namespace vmr
