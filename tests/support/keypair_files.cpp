/*
 * Writes the secret key derived from a one-value seed as a JSON array, in a file named after that
 * value.
 */
#include "support/keypair_files.hpp"

#include <array>
#include <fstream>

#include "core/crypto.hpp"

namespace vmr::testing {

KeypairFile write_keypair_file(const std::string& dir, uint8_t fill) {
  std::array<uint8_t, 32> seed{};
  seed.fill(fill);
  auto kp = keypair_from_seed(seed);
  std::string text = "[";
  for (size_t i = 0; i < kp->secret.size(); ++i) {
    // to_string widens the byte to int, giving decimal digits: 7 then 7 becomes "[7,7".
    text += (i ? "," : "") + std::to_string(kp->secret[i]);
  }
  text += "]";
  const std::string path = dir + "/id" + std::to_string(fill) + ".json";
  std::ofstream(path) << text;
  return {path, kp->public_key};
}

}  // namespace vmr::testing
