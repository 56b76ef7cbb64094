// The commitment of commit-reveal farming: a secret of at most 32 bytes, zero-padded, hashed with
// vp_hash32 — four 64-bit FNV-1a lanes cross-mixed after every byte. The program recomputes the
// same hash at reveal time, so the three lane seeds must be the deployed program's.
//
// The lane seeds are one setting, VpHashSeeds (VELMOR_VP_HASH_SEEDS: three 64-bit hexadecimal
// values, "0x" optional, separated by commas or blanks). The deployed program's seeds are not
// known to this build: without the variable, the built-in placeholders below are used and the
// seeds say so (`placeholder`), so that a caller can tell the user.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/settings.hpp"

namespace vmr {

using Bytes32 = std::array<uint8_t, 32>;

// Placeholders, not the program's values: a commitment made with them cannot be revealed against
// the deployed program.
inline constexpr std::array<uint64_t, 3> kVpHashPlaceholderSeeds = {
    0x1111111111111111, 0x2222222222222222, 0x3333333333333333};

// The FNV-1a 64-bit offset basis (lane 0) and prime.
inline constexpr uint64_t kFnv64OffsetBasis = 0xcbf29ce484222325;
inline constexpr uint64_t kFnv64Prime = 0x100000001b3;

struct VpHashSeeds {
  std::array<uint64_t, 3> lanes = kVpHashPlaceholderSeeds;  // seeds of lanes 1, 2 and 3
  bool placeholder = true;  // the built-in placeholders, not values the user supplied
};

// The seeds from VELMOR_VP_HASH_SEEDS, else the placeholders. A value that is not three 64-bit
// hexadecimal numbers is refused rather than replaced: "Error: VELMOR_VP_HASH_SEEDS='<text>' is
// not three 64-bit hex values separated by commas\n" and InvalidArgument.
Result<VpHashSeeds> vp_hash_seeds(const Settings& settings);

// The seeds in `text` (the variable's syntax), or nothing when it does not parse.
std::optional<std::array<uint64_t, 3>> parse_vp_hash_seeds(std::string_view text);

// The 32-byte commitment of `input` with `seeds`: h0..h3 each written little-endian.
Bytes32 vp_hash32(std::span<const uint8_t, 32> input, const VpHashSeeds& seeds);

// `secret`'s bytes in 32 zero bytes. A longer secret prints "Error: secret must be <= 32 bytes (got
// <n>)\n" and gives InvalidArgument.
Result<Bytes32> pad_secret32(std::string_view secret);

// The one line farm-commit prints when its commitment was made with the placeholder seeds.
inline constexpr std::string_view kVpHashPlaceholderNotice =
    "Notice: placeholder vp_hash32 seeds in use; set VELMOR_VP_HASH_SEEDS to the deployed "
    "program's seeds, or the reveal cannot match this commitment\n";

}  // namespace vmr
