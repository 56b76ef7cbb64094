// Program-derived addresses: addresses owned by a program, found by hashing seeds, a bump byte and
// the program id until the digest lies off the Edwards25519 curve. Also the derivations the
// protocol uses everywhere: pool and N-token pool accounts and associated token accounts.
// Nothing here allocates or caches; callers derive again whenever they need an address.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/little_endian.hpp"

namespace vmr {

inline constexpr size_t kMaxPdaSeeds = 16;      // the bump byte is not counted
inline constexpr size_t kMaxPdaSeedBytes = 32;  // per seed

// One seed: a 32-byte key held inline, or borrowed bytes that must stay valid while the seed is
// used (constant texts such as "pool").
class PdaSeed {
 public:
  static PdaSeed key(const Pubkey& key) { return PdaSeed(key); }
  static PdaSeed bytes(std::span<const uint8_t> bytes) { return PdaSeed(bytes); }
  static PdaSeed text(std::string_view text) { return PdaSeed(text_bytes(text)); }

  // The seed's bytes; for a key seed they point into this object.
  std::span<const uint8_t> view() const {
    return is_key_ ? std::span<const uint8_t>(key_.bytes) : bytes_;
  }

 private:
  explicit PdaSeed(const Pubkey& key) : is_key_(true), key_(key) {}
  explicit PdaSeed(std::span<const uint8_t> bytes) : is_key_(false), bytes_(bytes) {}

  bool is_key_;
  Pubkey key_{};
  std::span<const uint8_t> bytes_{};
};

struct ProgramAddress {
  Pubkey address;
  uint8_t bump = 0;
};

// The address for `seeds` followed by `bump` under `program_id`: SHA-256 over the seed bytes, the
// bump, the program id and "ProgramDerivedAddress". Errors: MaxSeedLengthExceeded (more than 16
// seeds or a seed over 32 bytes), AddressOnCurve (the digest is a curve point, so no program may
// use it).
Result<Pubkey> create_program_address(std::span<const PdaSeed> seeds, uint8_t bump,
                                      const Pubkey& program_id);

// The first bump from 255 down to 0 whose address lies off the curve, and that address. Error:
// NoBumpSeedFound, also when the seeds break a bound (then nothing is hashed).
Result<ProgramAddress> find_program_address(std::span<const PdaSeed> seeds,
                                            const Pubkey& program_id);

// A two-token pool account: seeds "pool" and the pool's first mint (token0), under the protocol
// program `program_id`. The order of the mints matters.
Result<ProgramAddress> derive_pool_pda(const Pubkey& program_id, const Pubkey& key);

// An N-token pool account: seeds "npool" and the first mint of the list, under the protocol
// program `program_id`. Errors: NoMints for an empty list, else as find_program_address.
Result<ProgramAddress> derive_npool_pda(const Pubkey& program_id, std::span<const Pubkey> mints);

// The associated token account of `owner` for `mint` under `token_program` (SPL Token or
// Token-2022; the two give different accounts): seeds owner, token program, mint under the
// Associated Token Account program. The bump is dropped.
Result<Pubkey> derive_ata(const Pubkey& owner, const Pubkey& mint, const Pubkey& token_program);

}  // namespace vmr
