/*
 * Reads four keys from raw account bytes after one length check that covers every read, since the
 * last key ends at byte 136.
 */
#include "protocol/vpool/protocol_config.hpp"

#include "core/little_endian.hpp"

namespace vmr {

Result<ProtocolConfigKeys> parse_protocol_config(std::span<const uint8_t> data) {
  if (data.size() < kProtocolConfigMinSize) return fail(Error::InvalidDataSize);
  const ByteReader r(data);
  return ProtocolConfigKeys{.idl_bags = r.pubkey(8),
                            .idl_pump = r.pubkey(40),
                            .idl_pool = r.pubkey(72),
                            .idl_lp = r.pubkey(104)};
}

}  // namespace vmr
