/*
 * Reads the lane seeds from the settings and turns a secret into its commitment. A caller pads the
 * secret to 32 bytes, obtains the seeds, then hashes the two together; the hash itself cannot
 * fail, so bad input is refused in the first two steps.
 */
#include "protocol/vpool/vp_hash.hpp"

#include <charconv>
#include <cstdlib>
#include <string>

#include "core/output.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

bool is_separator(char c) { return c == ',' || c == ' ' || c == '\t'; }

// 1 to 16 hexadecimal digits, "0x" optional.
std::optional<uint64_t> parse_hex_u64(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // Parsing must consume the whole word: "12g" stops at the g and is refused instead of being read
  // as 0x12.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::array<uint64_t, 3>> parse_vp_hash_seeds(std::string_view text) {
  std::array<uint64_t, 3> lanes{};
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // Runs of separators count as one, so "1, 2 3" gives three values.
    if (is_separator(text[pos])) {
      ++pos;
      continue;
    }
    size_t end = pos;
    while (end < text.size() && !is_separator(text[end])) ++end;
    auto value = parse_hex_u64(text.substr(pos, end - pos));
    // The count is tested before the write below, which keeps a fourth value from landing past the
    // end of the array.
    if (!value || count == lanes.size()) return std::nullopt;
    lanes[count++] = *value;
    pos = end;
  }
  if (count != lanes.size()) return std::nullopt;
  return lanes;
}

Result<VpHashSeeds> vp_hash_seeds(const Settings& settings) {
  const std::string text = settings.value(Setting::VpHashSeeds);
  if (text.empty()) return VpHashSeeds{};
  auto lanes = parse_vp_hash_seeds(text);
  if (!lanes) {
    eprint("Error: {}='{}' is not three 64-bit hex values separated by commas\n",
           setting_info(Setting::VpHashSeeds).env_var, shown_word(text));
    return fail(Error::InvalidArgument);
  }
  return VpHashSeeds{.lanes = *lanes, .placeholder = false};
}

Bytes32 vp_hash32(std::span<const uint8_t, 32> input, const VpHashSeeds& seeds) {
  std::array<uint64_t, 4> h = {kFnv64OffsetBasis, seeds.lanes[0], seeds.lanes[1], seeds.lanes[2]};
  for (uint8_t b : input) {
    for (uint64_t& lane : h) lane = (lane ^ b) * kFnv64Prime;
    // The right side is built in full from the old lanes before it is assigned, so h[1] mixes with
    // h[0] as it was before this step. Assigning lane by lane would give a different hash.
    h = {h[0] ^ (h[3] >> 32), h[1] ^ (h[0] >> 32), h[2] ^ (h[1] >> 32), h[3] ^ (h[2] >> 32)};
  }
  Bytes32 out{};
  for (size_t lane = 0; lane < h.size(); ++lane) {
    // Lowest byte first: a lane holding 0x0102 is written as 02 01 and six zero bytes.
    for (size_t i = 0; i < 8; ++i) out[lane * 8 + i] = static_cast<uint8_t>(h[lane] >> (8 * i));
  }
  return out;
}

Result<Bytes32> pad_secret32(std::string_view secret) {
  Bytes32 out{};
  if (secret.size() > out.size()) {
    eprint("Error: secret must be <= 32 bytes (got {})\n", secret.size());
    return fail(Error::InvalidArgument);
  }
  for (size_t i = 0; i < secret.size(); ++i) out[i] = static_cast<uint8_t>(secret[i]);
  return out;
}

}  // namespace vmr
