/*
 * Decodes pool registry account data into its authority, stated pool count and stored entries,
 * after one length check that covers the header reads.
 */
#include "protocol/registry/registry_account.hpp"

#include "core/little_endian.hpp"

namespace vmr {
namespace {

constexpr size_t kAuthorityAt = 8;
constexpr size_t kPoolCountAt = 80;
constexpr size_t kEntryBytes = 32;

}  // namespace

Result<PoolRegistryAccount> parse_pool_registry_account(std::span<const uint8_t> data) {
  if (data.size() < kRegistryHeaderBytes) return fail(Error::InvalidDataSize);
  const ByteReader r(data);
  PoolRegistryAccount account;
  account.authority = r.pubkey(kAuthorityAt);
  account.pool_count = r.u16(kPoolCountAt);
  // Integer division drops a partial tail: 151 bytes give (151 - 82) / 32 = 2 entries. The length
  // check above keeps the subtraction from wrapping.
  const size_t stored = (data.size() - kRegistryHeaderBytes) / kEntryBytes;
  account.entries.reserve(stored);
  for (size_t i = 0; i < stored; ++i) {
    account.entries.push_back(r.pubkey(kRegistryHeaderBytes + kEntryBytes * i));
  }
  return account;
}

}  // namespace vmr
