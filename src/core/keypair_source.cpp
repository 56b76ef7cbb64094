/*
 * Draws a 32-byte seed through the caller's seams, derives its key pair and returns it as a
 * signer.
 */
#include "core/keypair_source.hpp"

#include "core/crypto.hpp"

namespace vmr {

Result<Signer> generate_keypair(const Seams& seams) {
  SecretBytes<32> seed;
  if (auto r = seams.random_bytes(seed.span()); !r) return fail(r.error());
  auto keypair = keypair_from_seed(seed.span());
  if (!keypair) return fail(keypair.error());
  return Signer{*keypair, keypair->public_key};
}

}  // namespace vmr
