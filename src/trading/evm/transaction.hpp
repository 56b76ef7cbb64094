// EIP-1559 (type 2) transactions of the launchpad's chain: the record, its RLP encoding, the
// signer and the account address of a private key. The program signs its own transactions; no
// wallet or node signs for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vmr::evm {

// The launchpad's chain.
inline constexpr uint64_t kChainId = 4663;

// The most call data a transaction carries (the createVPool call is the longest at 516 bytes).
inline constexpr size_t kMaxCallData = 882;

using EvmAddress = std::array<uint8_t, 20>;
using PrivateKey = std::array<uint8_t, 32>;

// A 256-bit number as 32 big-endian bytes.
using Word = std::array<uint8_t, 32>;
Word word_from_u64(uint64_t value);

// Every number is held big-endian at its full width; the encoder drops leading zero bytes.
// Contract creation is not supported, so `to` is always present; the access list is always empty.
struct EvmTransaction {
  std::array<uint8_t, 8> chain_id{};
  std::array<uint8_t, 8> nonce{};
  Word max_priority_fee{};  // wei per gas
  Word max_fee{};           // wei per gas
  std::array<uint8_t, 8> gas_limit{};
  EvmAddress to{};
  Word value{};  // wei
  uint16_t data_len = 0;
  std::array<uint8_t, kMaxCallData> data{};

  std::span<const uint8_t> call_data() const { return {data.data(), data_len}; }
  // False (and the record unchanged) when `bytes` is longer than kMaxCallData.
  bool set_call_data(std::span<const uint8_t> bytes);
};

// The transaction's numbers from u64 values: chain kChainId, the nonce, the fees, the gas limit,
// the recipient and the value, with no call data.
EvmTransaction make_transaction(uint64_t nonce, uint64_t max_priority_fee, uint64_t max_fee,
                                uint64_t gas_limit, const EvmAddress& to, uint64_t value);

struct EvmSignature {
  uint8_t y_parity = 0;
  Word r{};
  Word s{};
  bool present = false;  // without it the encoder writes the unsigned signing payload
};

// Room for the largest signed transaction: type byte, list header, the fixed fields, kMaxCallData
// bytes of call data and the signature.
inline constexpr size_t kSignedTxCapacity = 1100;

// One signed transaction's bytes.
struct SignedTransaction {
  std::array<uint8_t, kSignedTxCapacity> bytes{};
  size_t size = 0;
  std::span<const uint8_t> span() const { return {bytes.data(), size}; }
};

// Writes the RLP encoding of one byte string at `out` (which has room for bytes.size() + 9);
// returns the count written.
size_t rlp_encode_bytes(uint8_t* out, std::span<const uint8_t> bytes);

// `bytes` without its leading zero bytes (all zeros give the empty string).
std::span<const uint8_t> rlp_trim_leading_zeros(std::span<const uint8_t> bytes);

// Writes 0x02 and the RLP list of the transaction's fields (and of the signature when present) at
// `out`, which holds kSignedTxCapacity bytes; returns the total length. Unsigned, this is the
// EIP-1559 signing payload.
size_t rlp_encode_eip1559(uint8_t* out, const EvmTransaction& tx, const EvmSignature& signature);

// Signs `tx` with `key` and writes the signed transaction into `out`; returns its length, 0 when
// no signature was made (an invalid scalar), in which case `out` is left as it was.
size_t rh_sign(const EvmTransaction& tx, std::span<const uint8_t, 32> key, SignedTransaction& out);

// The account address of a private key: the last 20 bytes of Keccak-256 over the public point's
// X || Y. None when the key is zero or not below the group order.
std::optional<EvmAddress> evm_address_from_key(std::span<const uint8_t, 32> key);

// "0x" and 40 lower-case hexadecimal digits.
std::string evm_address_text(const EvmAddress& address);

// "0x" and two lower-case hexadecimal digits per byte.
std::string hex_encode_0x(std::span<const uint8_t> bytes);

}  // namespace vmr::evm
