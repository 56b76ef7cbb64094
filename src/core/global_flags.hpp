// The process-wide values that the entry point sets before dispatch and everything else reads.
#pragma once

#include <optional>
#include <string_view>

#include "core/base58.hpp"

namespace vmr {

struct GlobalFlags {
  Pubkey program_id;                             // built-in default unless overridden at start-up
  std::optional<std::string_view> network;       // `--network`/`-n` as typed
  std::optional<std::string_view> rpc_url;       // `--rpc-url`/`--url` as typed
  std::optional<std::string_view> keypair_path;  // `--keypair`/`-k` as typed
  bool verbose = false;
};

// Written only by the entry point (and tests) before any command runs; read-only afterwards.
// The texts are views into the process arguments, which live until exit.
GlobalFlags& global_flags();

}  // namespace vmr
