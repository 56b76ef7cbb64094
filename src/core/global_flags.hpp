// The global flags as the entry point parsed them from the words before the command word. The entry
// point turns them into the command's Config (load_config) before dispatch; nothing below src/app
// sees them.
#pragma once

#include <optional>
#include <string_view>

#include "core/base58.hpp"
#include "core/settings.hpp"

namespace vmr {

struct GlobalFlags {
  Pubkey program_id = default_program_id();      // `--program-id` or VELMOR_PROGRAM_ID, decoded
  std::optional<std::string_view> network;       // `--network`/`-n` as typed
  std::optional<std::string_view> rpc_url;       // `--rpc-url`/`--url` as typed
  std::optional<std::string_view> keypair_path;  // `--keypair`/`-k` as typed
  bool verbose = false;
};

}  // namespace vmr
