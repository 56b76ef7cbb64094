// A signing key handed to the transaction compiler and the send engine: the key pair and, beside
// it, the address it signs for. Keypair-file loading and the wallet store produce these.
#pragma once

#include "core/base58.hpp"
#include "core/crypto.hpp"

namespace vmr {

struct Signer {
  Keypair keypair;  // wipes its secret when destroyed; keeps its prepared key for signing
  Pubkey pubkey;    // the signer's address, a copy of keypair.public_key
};

}  // namespace vmr
