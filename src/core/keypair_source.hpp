// Fresh key pairs for the accounts that commands and tools create (order books, lotteries, farm
// states, ...). The seeds come from the random source of the caller's seams: the system's secure
// one unless a test set its own, so that the bytes of a whole transaction with a fresh account
// can be predicted.
#pragma once

#include "core/error.hpp"
#include "core/seams.hpp"
#include "core/signer.hpp"

namespace vmr {

// A signer made from a fresh 32-byte seed drawn from `seams`' random source. Fails only when the
// random source or the key derivation fails (the library's errors pass through).
Result<Signer> generate_keypair(const Seams& seams);

}  // namespace vmr
