/*
 * Turns seeds and a program id into an address that is not a curve point. Both public entry points
 * first check the seed bounds, then lay out one hash input and test bumps against it. One tries
 * the single bump it is given, the other counts down until a digest passes. The pool and token
 * account derivations only choose seeds and go through that search.
 */
#include "core/pda.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "core/crypto.hpp"
#include "core/ed25519_curve.hpp"
#include "core/little_endian.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

constexpr std::string_view kPdaMarker = "ProgramDerivedAddress";
// Seeds, bump, program id and marker: the largest hash input.
constexpr size_t kMaxHashInput = kMaxPdaSeeds * kMaxPdaSeedBytes + 1 + 32 + kPdaMarker.size();

// The hash input with a slot for the bump byte; built once per derivation so that each bump costs
// one SHA-256 and one curve test.
struct HashInput {
  std::array<uint8_t, kMaxHashInput> buf{};
  size_t len = 0;
  size_t bump_at = 0;
};

bool seeds_within_bounds(std::span<const PdaSeed> seeds) {
  // This must pass before make_hash_input, which copies into a fixed buffer without checking for
  // room.
  if (seeds.size() > kMaxPdaSeeds) return false;
  return std::ranges::all_of(seeds,
                             [](const PdaSeed& s) { return s.view().size() <= kMaxPdaSeedBytes; });
}

// The caller has checked the bounds.
HashInput make_hash_input(std::span<const PdaSeed> seeds, const Pubkey& program_id) {
  HashInput in;
  auto put = [&in](std::span<const uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), in.buf.begin() + static_cast<ptrdiff_t>(in.len));
    in.len += bytes.size();
  };
  // Seeds run together with no lengths or separators, so "ab", "c" and "a", "bc" hash alike.
  for (const PdaSeed& s : seeds) put(s.view());
  // Reserves one byte for try_bump to fill. With "pool" and a key, bump_at is 4 + 32 = 36, the
  // program id starts at 37 and len ends at 90.
  in.bump_at = in.len++;
  put(program_id.bytes);
  put(text_bytes(kPdaMarker));
  return in;
}

// The digest for one bump, or nothing when it lies on the curve.
std::optional<Pubkey> try_bump(HashInput& in, uint8_t bump) {
  in.buf[in.bump_at] = bump;
  // Hashes only the first len bytes; the unused tail of buf would change the digest.
  Sha256Digest digest = sha256(std::span<const uint8_t>(in.buf.data(), in.len));
  if (is_on_curve(digest)) return std::nullopt;
  Pubkey key;
  key.bytes = digest;
  return key;
}

}  // namespace

Result<Pubkey> create_program_address(std::span<const PdaSeed> seeds, uint8_t bump,
                                      const Pubkey& program_id) {
  if (!seeds_within_bounds(seeds)) return fail(Error::MaxSeedLengthExceeded);
  HashInput in = make_hash_input(seeds, program_id);
  auto key = try_bump(in, bump);
  if (!key) return fail(Error::AddressOnCurve);
  return *key;
}

Result<ProgramAddress> find_program_address(std::span<const PdaSeed> seeds,
                                            const Pubkey& program_id) {
  if (!seeds_within_bounds(seeds)) return fail(Error::NoBumpSeedFound);
  HashInput in = make_hash_input(seeds, program_id);
  // The counter is an int because a uint8_t would wrap from 0 to 255 and never end the loop.
  for (int bump = 255; bump >= 0; --bump) {
    if (auto key = try_bump(in, static_cast<uint8_t>(bump))) {
      return ProgramAddress{*key, static_cast<uint8_t>(bump)};
    }
  }
  return fail(Error::NoBumpSeedFound);
}

Result<ProgramAddress> derive_pool_pda(const Pubkey& program_id, const Pubkey& key) {
  const PdaSeed seeds[] = {PdaSeed::text("pool"), PdaSeed::key(key)};
  return find_program_address(seeds, program_id);
}

Result<ProgramAddress> derive_npool_pda(const Pubkey& program_id, std::span<const Pubkey> mints) {
  if (mints.empty()) return fail(Error::NoMints);
  // Only the first mint is hashed, so lists that share it give the same address.
  const PdaSeed seeds[] = {PdaSeed::text("npool"), PdaSeed::key(mints.front())};
  return find_program_address(seeds, program_id);
}

Result<Pubkey> derive_ata(const Pubkey& owner, const Pubkey& mint, const Pubkey& token_program) {
  // Three 32-byte seeds are always within the bounds, so an error here means no bump worked.
  const PdaSeed seeds[] = {PdaSeed::key(owner), PdaSeed::key(token_program), PdaSeed::key(mint)};
  auto found = find_program_address(seeds, kAssociatedTokenProgramId);
  if (!found) return fail(found.error());
  return found->address;
}

}  // namespace vmr
