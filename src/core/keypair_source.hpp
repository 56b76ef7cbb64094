// Fresh key pairs for the accounts that commands and tools create (order books, lotteries, farm
// states, ...). The seeds come from the system's secure random source; tests replace that source
// so that the bytes of a whole transaction with a fresh account can be predicted.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/error.hpp"
#include "core/signer.hpp"

namespace vmr {

// A signer made from a fresh 32-byte seed. Fails only when the random source or the key
// derivation fails (the library's errors pass through).
Result<Signer> generate_keypair();

// Test hook: `fill` writes each new seed instead of the random source. An empty function restores
// the random source.
void set_keypair_seed_source_for_testing(std::function<void(std::span<uint8_t, 32>)> fill);

}  // namespace vmr
