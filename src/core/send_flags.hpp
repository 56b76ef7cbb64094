// The options every sending command shares, as the command read them from its words. A header of
// its own so that the option scanner (core/args.hpp) can hand them out without sitting above the
// send stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vmr {

struct SendFlags {
  std::optional<std::string_view> keypair_path;  // --keypair: wins over the configuration's path
  std::optional<uint64_t> priority_fee;  // micro-lamports per CU; none: no compute-budget ixs
  bool dry_run = false;                  // simulate only, send nothing
};

}  // namespace vmr
