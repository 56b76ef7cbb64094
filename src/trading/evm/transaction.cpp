/*
 * Turns transaction fields into the bytes a node accepts, and a private key into its account
 * address. make_transaction fills the fixed-width record and set_call_data adds the contract call.
 * rh_sign then encodes the record twice: without a signature to get the bytes to hash, and with it
 * to get the bytes to send. Both passes go through rlp_encode_eip1559, so what is signed and what
 * is sent can't differ in their common fields.
 */
#include "trading/evm/transaction.hpp"

#include <algorithm>
#include <cstring>

#include "core/hex.hpp"
#include "core/keccak.hpp"
#include "core/secp256k1_ecdsa.hpp"

namespace vmr::evm {
namespace {

// Fills from the last byte backwards. Stopping at 8 keeps the shift below 64 bits, so a 32-byte
// result has 24 leading zeros. For example, 4663 (0x1237) in 8 bytes ends in 12 37.
template <size_t N>
std::array<uint8_t, N> big_endian(uint64_t value) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < 8 && i < N; ++i) out[N - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

// The number of bytes `length` takes big-endian without leading zeros (at least 1).
size_t length_bytes(size_t length) {
  size_t n = 1;
  while (length >> (8 * n) != 0) ++n;
  return n;
}

// Writes `length` big-endian in `n` bytes.
void write_length(uint8_t* out, size_t length, size_t n) {
  // For example, 882 in two bytes is 03 72.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(length >> (8 * (n - 1 - i)));
}

}  // namespace

Word word_from_u64(uint64_t value) { return big_endian<32>(value); }

bool EvmTransaction::set_call_data(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxCallData) return false;
  std::copy(bytes.begin(), bytes.end(), data.begin());
  // The cast can't lose bits, since the size is at most kMaxCallData. Bytes left from an earlier,
  // longer call stay in `data`, but call_data() stops at data_len.
  data_len = static_cast<uint16_t>(bytes.size());
  return true;
}

// Fees and value come in as 64-bit wei, so each is limited to about 18.4 ether although the record
// has room for 256 bits.
EvmTransaction make_transaction(uint64_t nonce, uint64_t max_priority_fee, uint64_t max_fee,
                                uint64_t gas_limit, const EvmAddress& to, uint64_t value) {
  EvmTransaction tx;
  tx.chain_id = big_endian<8>(kChainId);
  tx.nonce = big_endian<8>(nonce);
  tx.max_priority_fee = word_from_u64(max_priority_fee);
  tx.max_fee = word_from_u64(max_fee);
  tx.gas_limit = big_endian<8>(gas_limit);
  tx.to = to;
  tx.value = word_from_u64(value);
  return tx;
}

size_t rlp_encode_bytes(uint8_t* out, std::span<const uint8_t> bytes) {
  // A single byte below 0x80 is its own encoding; 0x80 and above needs a prefix, or it would read
  // as a header.
  if (bytes.size() == 1 && bytes[0] < 0x80) {
    out[0] = bytes[0];
    return 1;
  }
  size_t header = 1;
  // Up to 55 bytes the length sits in the prefix, so an empty string is just 0x80. Beyond that the
  // prefix counts the length bytes: 882 bytes of data start with B9 03 72.
  if (bytes.size() <= 55) {
    out[0] = static_cast<uint8_t>(0x80 + bytes.size());
  } else {
    const size_t n = length_bytes(bytes.size());
    out[0] = static_cast<uint8_t>(0xB7 + n);
    write_length(out + 1, bytes.size(), n);
    header += n;
  }
  // An empty span may hold a null pointer, which memcpy must not be given even for a count of
  // zero.
  if (!bytes.empty()) std::memcpy(out + header, bytes.data(), bytes.size());
  return header + bytes.size();
}

std::span<const uint8_t> rlp_trim_leading_zeros(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size() && bytes[i] == 0) ++i;
  return bytes.subspan(i);
}

size_t rlp_encode_eip1559(uint8_t* out, const EvmTransaction& tx, const EvmSignature& signature) {
  // The payload is written after room for the type byte and the longest list header (0xF9 and
  // two length bytes), then moved up once its length is known.
  constexpr size_t kRoom = 1 + 3;
  uint8_t* p = out + kRoom;
  auto number = [&](std::span<const uint8_t> bytes) {
    p += rlp_encode_bytes(p, rlp_trim_leading_zeros(bytes));
  };
  number(tx.chain_id);
  number(tx.nonce);
  number(tx.max_priority_fee);
  number(tx.max_fee);
  number(tx.gas_limit);
  // Not trimmed like the numbers: a leading zero byte belongs to the address, which always takes
  // 20 bytes after its prefix. The call data below is kept whole for the same reason.
  p += rlp_encode_bytes(p, tx.to);
  number(tx.value);
  p += rlp_encode_bytes(p, tx.call_data());
  *p++ = 0xC0;  // the empty access list
  if (signature.present) {
    // A parity of 0 is trimmed to the empty string and written as 0x80, as RLP requires for the
    // integer zero.
    number(std::span(&signature.y_parity, 1));
    number(signature.r);
    number(signature.s);
  }
  const size_t payload = static_cast<size_t>(p - (out + kRoom));

  size_t header = 1;
  uint8_t head[4] = {0x02};
  if (payload < 56) {
    head[header++] = static_cast<uint8_t>(0xC0 + payload);
  } else {
    // A payload of 300 bytes gives F9 01 2C, which with the type byte fills the reserved room
    // exactly; shorter headers leave a gap that the move below closes.
    const size_t n = length_bytes(payload);
    head[header++] = static_cast<uint8_t>(0xF7 + n);
    write_length(head + header, payload, n);
    header += n;
  }
  // Source and destination can overlap, so this has to be memmove.
  std::memmove(out + header, out + kRoom, payload);
  std::memcpy(out, head, header);
  return header + payload;
}

size_t rh_sign(const EvmTransaction& tx, std::span<const uint8_t, 32> key, SignedTransaction& out) {
  std::array<uint8_t, kSignedTxCapacity> buffer{};
  // The default signature has `present` false, so the digest covers the nine unsigned fields only.
  const size_t unsigned_len = rlp_encode_eip1559(buffer.data(), tx, EvmSignature{});
  const Keccak256Digest digest = keccak256(std::span(buffer.data(), unsigned_len));
  const auto sig = secp256k1_sign(digest, key);
  // Returning before `out` is touched is what keeps it unchanged on failure.
  if (!sig) return 0;
  EvmSignature signature{.y_parity = sig->y_parity, .r = sig->r, .s = sig->s, .present = true};
  out.size = rlp_encode_eip1559(out.bytes.data(), tx, signature);
  return out.size;
}

std::optional<EvmAddress> evm_address_from_key(std::span<const uint8_t, 32> key) {
  const auto point = secp256k1_public_key(key);
  if (!point) return std::nullopt;
  const Keccak256Digest digest = keccak256(*point);
  EvmAddress address{};
  std::copy(digest.end() - 20, digest.end(), address.begin());
  return address;
}

std::string evm_address_text(const EvmAddress& address) { return hex_encode_0x(address); }

std::string hex_encode_0x(std::span<const uint8_t> bytes) { return "0x" + hex_encode(bytes); }

}  // namespace vmr::evm
