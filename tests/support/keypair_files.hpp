// Keypair files as the Solana tools write them, for tests: a JSON array of the 64 secret-key
// bytes made from a seed whose 32 bytes all equal one value.
#pragma once

#include <cstdint>
#include <string>

#include "core/base58.hpp"

namespace vmr::testing {

struct KeypairFile {
  std::string path;
  Pubkey pubkey;
};

// Writes "<dir>/id<fill>.json" for the seed of 32 bytes `fill` and returns it with its key.
KeypairFile write_keypair_file(const std::string& dir, uint8_t fill);

}  // namespace vmr::testing
