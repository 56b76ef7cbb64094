#include "core/keypair_source.hpp"

#include <mutex>

#include "core/crypto.hpp"

namespace vmr {
namespace {

std::mutex g_source_mutex;
std::function<void(std::span<uint8_t, 32>)> g_seed_source;

}  // namespace

Result<Signer> generate_keypair() {
  SecretBytes<32> seed;
  std::function<void(std::span<uint8_t, 32>)> source;
  {
    std::lock_guard<std::mutex> lock(g_source_mutex);
    source = g_seed_source;
  }
  if (source) {
    source(seed.span());
  } else if (auto r = random_bytes(seed.span()); !r) {
    return fail(r.error());
  }
  auto keypair = keypair_from_seed(seed.span());
  if (!keypair) return fail(keypair.error());
  return Signer{*keypair, keypair->public_key};
}

void set_keypair_seed_source_for_testing(std::function<void(std::span<uint8_t, 32>)> fill) {
  std::lock_guard<std::mutex> lock(g_source_mutex);
  g_seed_source = std::move(fill);
}

}  // namespace vmr
