#include "core/slip10.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/little_endian.hpp"

namespace vmr {
namespace {

constexpr std::string_view kMasterKey = "ed25519 seed";
constexpr std::array<uint32_t, 4> kSolanaAccount0Path = {44, 501, 0, 0};

Slip10Node split(Sha512Digest& i) {
  Slip10Node node;
  std::copy(i.begin(), i.begin() + 32, node.key.bytes.begin());
  std::copy(i.begin() + 32, i.end(), node.chain_code.bytes.begin());
  secure_wipe(i.data(), i.size());
  return node;
}

}  // namespace

Slip10Node slip10_master(std::span<const uint8_t> seed) {
  Sha512Digest i = hmac_sha512(text_bytes(kMasterKey), seed);
  return split(i);
}

Slip10Node slip10_child(const Slip10Node& parent, uint32_t index) {
  index |= kSlip10Hardened;
  std::array<uint8_t, 37> data{};
  std::copy(parent.key.bytes.begin(), parent.key.bytes.end(), data.begin() + 1);
  for (int b = 0; b < 4; ++b) data[33 + b] = static_cast<uint8_t>(index >> (24 - 8 * b));
  Sha512Digest i = hmac_sha512(parent.chain_code.bytes, data);
  secure_wipe(data.data(), data.size());
  return split(i);
}

Slip10Node slip10_derive(std::span<const uint8_t> seed, std::span<const uint32_t> path) {
  Slip10Node node = slip10_master(seed);
  for (uint32_t index : path) node = slip10_child(node, index);
  return node;
}

SecretBytes<32> derive_slip10_seed(std::span<const uint8_t, 64> bip39_seed) {
  return slip10_derive(bip39_seed, kSolanaAccount0Path).key;
}

}  // namespace vmr
