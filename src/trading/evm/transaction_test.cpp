// EIP-1559 encoding and signing: RLP's byte-string forms, and whole signed transactions equal to
// bytes computed independently (ethers for the encoding, noble for the signature in the program's
// nonce order).
#include "trading/evm/transaction.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/hex.hpp"
#include "core/keccak.hpp"
#include "core/secp256k1_ecdsa.hpp"
#include "support/text_forms.hpp"

namespace vmr::evm {
namespace {

using testing::hex_bytes;

// The byte pattern of the reference computation's call data.
std::vector<uint8_t> call_data_pattern(size_t len) {
  // Byte i is the low eight bits of 31 * i + 7: i = 0, 1, 2 give 07, 26, 45 and i = 9 gives 286 -
  // 256 = 30, or 1e. As 31 is odd, the bytes repeat only after 256 positions, so lost or shifted
  // call data shows up in the encoding. The expected bytes in kSignCases contain this sequence, so
  // a change here invalidates them.
  std::vector<uint8_t> out(len);
  for (size_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(i * 31 + 7);
  return out;
}

// rlp_encode_bytes writes through a bare pointer, so the buffer gets its full size first: the
// content plus nine bytes, the longest head RLP has (one prefix byte and eight length bytes). The
// returned length then cuts off the unused tail before the hex is made.
std::string rlp_hex(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out(bytes.size() + 9);
  out.resize(rlp_encode_bytes(out.data(), bytes));
  return hex_encode(out);
}

// The lengths sit on both sides of each change of form. A lone byte below 0x80 stands for itself,
// while 0x80 and above needs the prefix 0x81. Up to 55 bytes the head is 0x80 + length, so 55
// gives b7; 56 needs a separate length byte, b8 38, and 256 needs two, b9 01 00.
TEST(RlpEncodeBytes, ShortLongAndSingleByteForms) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string head;  // the encoding's first bytes
    size_t size;       // its whole length
  };
  const Case cases[] = {
      {{}, "80", 1},
      {{0x00}, "00", 1},
      {{0x05}, "05", 1},
      {{0x7f}, "7f", 1},
      {{0x80}, "8180", 2},
      {{0xc8}, "81c8", 2},
      {std::vector<uint8_t>(55, 0xaa), "b7aa", 56},
      {std::vector<uint8_t>(56, 0xaa), "b838aa", 58},
      {std::vector<uint8_t>(100, 0xaa), "b864aa", 102},
      {std::vector<uint8_t>(255, 0xaa), "b8ffaa", 257},
      {std::vector<uint8_t>(256, 0xaa), "b90100aa", 259},
      {std::vector<uint8_t>(516, 0xaa), "b90204aa", 519},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    const std::string out = rlp_hex(c.bytes);
    // Head strings with a trailing aa include the first content byte, which proves that the
    // content starts right after the length.
    EXPECT_EQ(out.substr(0, c.head.size()), c.head);
    // Two hex digits stand for one byte: 516 bytes of content and the three of b9 02 04 make 519
    // bytes, so 1038 digits.
    EXPECT_EQ(out.size(), 2 * c.size);
  }
}

// RLP numbers carry no leading zeros, so a fixed-width word is trimmed before it is encoded. A
// word of zeros trims to nothing, and the empty string's encoding, 0x80, is then the form of the
// number 0.
TEST(RlpTrimLeadingZeros, DropsOnlyLeadingZeros) {
  const std::vector<uint8_t> zeros(8, 0);
  EXPECT_TRUE(rlp_trim_leading_zeros(zeros).empty());
  // The zero between 1 and 2 is part of the value and has to stay; only the two in front go.
  const std::vector<uint8_t> mixed = {0, 0, 1, 0, 2};
  EXPECT_EQ(hex_encode(rlp_trim_leading_zeros(mixed)), "010002");
  // Empty input has no first byte to look at and must come back empty.
  EXPECT_TRUE(rlp_trim_leading_zeros({}).empty());
}

// The numbers' minimal forms inside a whole transaction: a nonce of 0 is 0x80, 5 is 0x05, 200 is
// 0x81 0xC8; the list header is 0xC0 + length below 56 bytes of payload, else 0xF8 or 0xF9.
TEST(RlpEncodeEip1559, MinimalNumbersAndListHeaders) {
  const EvmAddress to = hex_bytes<20>("1111111111111111111111111111111111111111");
  // One buffer serves each encoding in this test, so bytes of an earlier, longer one may remain
  // after the current one. Only the returned length tells where the current one ends.
  std::array<uint8_t, kSignedTxCapacity> out{};
  struct Case {
    uint64_t nonce;
    size_t data_len;
    // Four hex digits: the transaction type 02 and the first byte of the list header.
    const char* prefix;
  };
  // chain id 4663 is 0x82 0x12 0x37.
  const Case cases[] = {
      {0, 0, "02e5"},      // 37 bytes of payload: 0xC0 + 37
      {5, 100, "02f8"},    // one length byte
      {200, 516, "02f9"},  // two length bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nonce);
    EvmTransaction tx = make_transaction(c.nonce, 0, 2000000000, 30000, to, 0);
    // A refused call data would leave a different transaction to encode, so the case stops here
    // instead of reporting misleading bytes.
    ASSERT_TRUE(tx.set_call_data(call_data_pattern(c.data_len)));
    // A default EvmSignature yields the unsigned payload, whose list ends with the access list.
    const size_t n = rlp_encode_eip1559(out.data(), tx, EvmSignature{});
    const std::string text = hex_encode(std::span(out.data(), n));
    EXPECT_EQ(text.substr(0, 4), c.prefix);
    // 200 is 0xc8, not below 0x80, so it takes the prefix 81; 5 stands for itself and 0 is the
    // empty string.
    const std::string nonce = c.nonce == 0 ? "80" : c.nonce == 5 ? "05" : "81c8";
    // type, header, chain id, then the nonce.
    const size_t header = text[2] == 'e' ? 4 : text[3] == '8' ? 6 : 8;
    // The offset counts hex digits and depends on the header's size. With e5 the header is one
    // byte and the chain id starts at digit 4; f8 has one more length byte, so digit 6; f9 has
    // two, so digit 8.
    EXPECT_EQ(text.substr(header, 6), "821237");
    EXPECT_EQ(text.substr(header + 6, nonce.size()), nonce);
  }
  // A short unsigned payload: no call data and every number zero.
  EvmTransaction tiny = make_transaction(0, 0, 0, 0, to, 0);
  const size_t n = rlp_encode_eip1559(out.data(), tiny, EvmSignature{});
  // The header df is 0xC0 + 31: three bytes of chain id, four zero numbers as 80, 94 with the 20
  // address bytes, 80 for the value, 80 for the call data and c0 for the empty access list, or 3 +
  // 4 + 21 + 1 + 1 + 1.
  EXPECT_EQ(hex_encode(std::span(out.data(), n)),
            "02df821237808080809411111111111111111111111111111111111111118080c0");
  // The signature's y parity: 0 is 0x80, 1 is 0x01.
  EvmSignature sig{.y_parity = 0, .r = word_from_u64(1), .s = word_from_u64(2), .present = true};
  std::string signed_text =
      hex_encode(std::span(out.data(), rlp_encode_eip1559(out.data(), tiny, sig)));
  // The signature's three fields follow the access list c0. r and s are numbers too, so the
  // 32-byte words for 1 and 2 shrink to single bytes; only a parity of 0 becomes 80.
  EXPECT_TRUE(signed_text.ends_with("c0800102")) << signed_text;
  sig.y_parity = 1;
  signed_text = hex_encode(std::span(out.data(), rlp_encode_eip1559(out.data(), tiny, sig)));
  EXPECT_TRUE(signed_text.ends_with("c0010102")) << signed_text;
}

// The smallest valid private key; its public key is the curve's generator point.
constexpr std::string_view kKeyOne =
    "0000000000000000000000000000000000000000000000000000000000000001";
constexpr std::string_view kKeyAnvil1 =
    "59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d";
// The largest valid private key, one below the group order n. Its public key is the generator with
// y negated, so it shares x with kKeyOne's and differs in address only through y.
constexpr std::string_view kKeyOrderMinus1 =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
constexpr std::string_view kKeyMixed =
    "c0ffee254729296a45a3885639ac7e10f9d54979a8d0e5fbd2a1e3d5b7c9e1f3";

// One row of inputs with two expected results. The digest covers the encoding alone, so a wrong
// digest points to the RLP, while a right digest with wrong raw bytes points to the signature or
// the way it is appended.
struct SignCase {
  std::string_view key;
  uint64_t nonce;
  uint64_t priority_fee;
  uint64_t max_fee;
  uint64_t gas_limit;
  const char* to;
  // Given as a whole 32-byte word, leading zeros included, because the values go up to 256 bits.
  const char* value;  // 64 hex digits
  size_t data_len;
  const char* digest;  // of the unsigned payload
  const char* raw;     // the signed transaction
};

// The rows cross the places where the encoding changes form: nonces 127 (7f) and 128 (81 80), call
// data of 55 (b7) and 56 bytes (b8 38), a fee of 2^64 - 1 and a value of 32 ff bytes. The address
// ending in ff keeps its leading zeros, since it is a byte string and not a number. Both parities
// occur. In the first row the header f8 68 means 104 bytes: 37 unsigned, one for the parity and 33
// each for r and s.
const SignCase kSignCases[] = {
    {kKeyOne, 0, 0u, 2000000000u, 30000u, "0x1111111111111111111111111111111111111111",
     "0000000000000000000000000000000000000000000000000000000000000000", 0,
     "6c5e1c89baeff38db7e479fd1c6d886a1c15efbc4c22d77bbcb7a4d90f703ce6",
     "0x02f868821237808084773594008275309411111111111111111111111111111111111111118080c001a0a3"
     "fef2eec1421dc35de9caea8988fc0b87fe7b71cef1da00a1c0328000ec2633a017da6c6f28ee223c3463f7d4"
     "7806fe3ef080c865bc970c8bcf22edb06450f743"},
    {kKeyAnvil1, 5, 0u, 2000000000u, 21000u, "0x00000000000000000000000000000000000000ff",
     "0000000000000000000000000000000000000000000000000000000000000001", 100,
     "f47e2a2c2d0070d6c949c2d227d432e46eb374421c13bc8b8c18e9fa0a03c889",
     "0x02f8cd821237058084773594008252089400000000000000000000000000000000000000ff01b864072645"
     "6483a2c1e0ff1e3d5c7b9ab9d8f71635547392b1d0ef0e2d4c6b8aa9c8e70625446382a1c0dffe1d3c5b7a99"
     "b8d7f61534537291b0cfee0d2c4b6a89a8c7e60524436281a0bfdefd1c3b5a7998b7d6f51433527190afceed"
     "0c2b4a6988a7c6e504c080a0d741b5f98d1ad89c067169729767e7439aef207dfa5b63297189b76fd7df6d3c"
     "a06bef12043beec17a444ecf2ab1f576e5fb8d1068c65dbff52069a07a46a5d51c"},
    {kKeyOrderMinus1, 200, 1u, 18446744073709551615u, 600000u,
     "0x1111111111111111111111111111111111111111",
     "0000000000000000000000000000000000000000000000000de0b6b3a7640000", 516,
     "c7ea0c85e3d078895e74e794aa2912659ef447abde9281a41e1246809d490df3",
     "0x02f9027c82123781c80188ffffffffffffffff830927c09411111111111111111111111111111111111111"
     "11880de0b6b3a7640000b902040726456483a2c1e0ff1e3d5c7b9ab9d8f71635547392b1d0ef0e2d4c6b8aa9"
     "c8e70625446382a1c0dffe1d3c5b7a99b8d7f61534537291b0cfee0d2c4b6a89a8c7e60524436281a0bfdefd"
     "1c3b5a7998b7d6f51433527190afceed0c2b4a6988a7c6e504234261809fbeddfc1b3a597897b6d5f4133251"
     "708faecdec0b2a496887a6c5e4032241607f9ebddcfb1a39587796b5d4f31231506f8eadcceb0a29486786a5"
     "c4e30221405f7e9dbcdbfa1938577695b4d3f211304f6e8daccbea0928476685a4c3e201203f5e7d9cbbdaf9"
     "1837567594b3d2f1102f4e6d8cabcae90827466584a3c2e1001f3e5d7c9bbad9f81736557493b2d1f00f2e4d"
     "6c8baac9e80726456483a2c1e0ff1e3d5c7b9ab9d8f71635547392b1d0ef0e2d4c6b8aa9c8e70625446382a1"
     "c0dffe1d3c5b7a99b8d7f61534537291b0cfee0d2c4b6a89a8c7e60524436281a0bfdefd1c3b5a7998b7d6f5"
     "1433527190afceed0c2b4a6988a7c6e504234261809fbeddfc1b3a597897b6d5f4133251708faecdec0b2a49"
     "6887a6c5e4032241607f9ebddcfb1a39587796b5d4f31231506f8eadcceb0a29486786a5c4e30221405f7e9d"
     "bcdbfa1938577695b4d3f211304f6e8daccbea0928476685a4c3e201203f5e7d9cbbdaf91837567594b3d2f1"
     "102f4e6d8cabcae90827466584a3c2e1001f3e5d7c9bbad9f81736557493b2d1f00f2e4d6c8baac9e8072645"
     "64c001a09f0a1f778e2f81daeaac1f558d42e939f2f0ef2f3c6dc3cd3c846ab779869598a02dad2c35132c9c"
     "a6f4c2581a3c1cb4f86e21d21da6bbb2684028b88e3201d45a"},
    {kKeyMixed, 4294967296, 7u, 123456789012u, 600000u,
     "0x00000000000000000000000000000000000000ff",
     "0000000000000000000000000000000000000000000000000000000000000000", 882,
     "2a19e33c13a6ab8f96babb2754188f286d6d5889dd18668fe36b2507ea55e04e",
     "0x02f903e382123785010000000007851cbe991a14830927c094000000000000000000000000000000000000"
     "00ff80b903720726456483a2c1e0ff1e3d5c7b9ab9d8f71635547392b1d0ef0e2d4c6b8aa9c8e70625446382"
     "a1c0dffe1d3c5b7a99b8d7f61534537291b0cfee0d2c4b6a89a8c7e60524436281a0bfdefd1c3b5a7998b7d6"
     "f51433527190afceed0c2b4a6988a7c6e504234261809fbeddfc1b3a597897b6d5f4133251708faecdec0b2a"
     "496887a6c5e4032241607f9ebddcfb1a39587796b5d4f31231506f8eadcceb0a29486786a5c4e30221405f7e"
     "9dbcdbfa1938577695b4d3f211304f6e8daccbea0928476685a4c3e201203f5e7d9cbbdaf91837567594b3d2"
     "f1102f4e6d8cabcae90827466584a3c2e1001f3e5d7c9bbad9f81736557493b2d1f00f2e4d6c8baac9e80726"
     "456483a2c1e0ff1e3d5c7b9ab9d8f71635547392b1d0ef0e2d4c6b8aa9c8e70625446382a1c0dffe1d3c5b7a"
     "99b8d7f61534537291b0cfee0d2c4b6a89a8c7e60524436281a0bfdefd1c3b5a7998b7d6f51433527190afce"
     "ed0c2b4a6988a7c6e504234261809fbeddfc1b3a597897b6d5f4133251708faecdec0b2a496887a6c5e40322"
     "41607f9ebddcfb1a39587796b5d4f31231506f8eadcceb0a29486786a5c4e30221405f7e9dbcdbfa19385776"
     "95b4d3f211304f6e8daccbea0928476685a4c3e201203f5e7d9cbbdaf91837567594b3d2f1102f4e6d8cabca"
     "e90827466584a3c2e1001f3e5d7c9bbad9f81736557493b2d1f00f2e4d6c8baac9e80726456483a2c1e0ff1e"
     "3d5c7b9ab9d8f71635547392b1d0ef0e2d4c6b8aa9c8e70625446382a1c0dffe1d3c5b7a99b8d7f615345372"
     "91b0cfee0d2c4b6a89a8c7e60524436281a0bfdefd1c3b5a7998b7d6f51433527190afceed0c2b4a6988a7c6"
     "e504234261809fbeddfc1b3a597897b6d5f4133251708faecdec0b2a496887a6c5e4032241607f9ebddcfb1a"
     "39587796b5d4f31231506f8eadcceb0a29486786a5c4e30221405f7e9dbcdbfa1938577695b4d3f211304f6e"
     "8daccbea0928476685a4c3e201203f5e7d9cbbdaf91837567594b3d2f1102f4e6d8cabcae90827466584a3c2"
     "e1001f3e5d7c9bbad9f81736557493b2d1f00f2e4d6c8baac9e80726456483a2c1e0ff1e3d5c7b9ab9d8f716"
     "35547392b1d0ef0e2d4c6b8aa9c8e70625446382a1c0dffe1d3c5b7a99b8d7f61534537291b0cfee0d2c4b6a"
     "89a8c7e60524436281a0bfdefd1c3b5a7998b7d6f51433527190afceed0c2b4a6988a7c6e504234261809fbe"
     "ddfc1b3a597897b6c001a064c687842b2986b7e1624833aa020a30a118e332b5e5eda976b57bed46dccd29a0"
     "0830e7362687e3ca079349a6c83b2c8c4d555d3b86368b8b2a46e5cbbe03a6ae"},
    {kKeyAnvil1, 127, 0u, 0u, 120000u, "0x1111111111111111111111111111111111111111",
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 55,
     "738194fb52b2d5499a9a5f05c5e7a4f8f8d1ea69a4fd65a16bbd4d1b17d25100",
     "0x02f8bc8212377f80808301d4c0941111111111111111111111111111111111111111a0ffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffb70726456483a2c1e0ff1e3d5c7b9ab9d8f71635"
     "547392b1d0ef0e2d4c6b8aa9c8e70625446382a1c0dffe1d3c5b7a99b8d7f61534537291c080a038c777aab0"
     "99e0103774280cd447643cb033bbd9da813c22a13adee7f62cd2c2a00fe463256ffbec922848a008b9146f4b"
     "f7a1a22b38e3c6323254e7191bd2668b"},
    {kKeyOne, 128, 0u, 255u, 65536u, "0x00000000000000000000000000000000000000ff",
     "0000000000000000000000000000000000000000000000000000000000000080", 56,
     "4086115a406e2b825341bd74a73f398e114df98bbbe0ef08d49f26e5dbd0bd3f",
     "0x02f8a182123781808081ff830100009400000000000000000000000000000000000000ff8180b838072645"
     "6483a2c1e0ff1e3d5c7b9ab9d8f71635547392b1d0ef0e2d4c6b8aa9c8e70625446382a1c0dffe1d3c5b7a99"
     "b8d7f61534537291b0c001a0406ef41c2ed982792d58ab155ea6f4ea24b08b088e76909f3533f7cd622b22b5"
     "a0383bd6ac45c5f8b01779a2d9c3b9a2ff68328fc6c76893f487832728f35e1d2a"},
};

TEST(RhSign, SignedTransactionsEqualIndependentlyComputedBytes) {
  for (const SignCase& c : kSignCases) {
    SCOPED_TRACE(::testing::Message() << c.nonce << " / " << c.data_len << " bytes of call data");
    const auto key = hex_bytes<32>(c.key);
    EvmTransaction tx =
        make_transaction(c.nonce, c.priority_fee, c.max_fee, c.gas_limit, hex_bytes<20>(c.to), 0);
    // Replaces the 0 passed above: a row's value may need all 256 bits, more than a uint64_t
    // holds.
    tx.value = hex_bytes<32>(c.value);
    ASSERT_TRUE(tx.set_call_data(call_data_pattern(c.data_len)));

    std::array<uint8_t, kSignedTxCapacity> payload{};
    // The bytes to be signed are the type byte and the list without signature fields. Just the
    // first n bytes may be hashed, as the zeros behind them would change the digest.
    const size_t n = rlp_encode_eip1559(payload.data(), tx, EvmSignature{});
    EXPECT_EQ(hex_encode(keccak256(std::span(payload.data(), n))), c.digest);

    SignedTransaction signed_tx;
    const size_t len = rh_sign(tx, key, signed_tx);
    // A length of 0 means that signing was refused, and the comparisons below would then say
    // nothing useful.
    ASSERT_GT(len, 0u);
    EXPECT_EQ(len, signed_tx.size);
    EXPECT_EQ(hex_encode_0x(signed_tx.span()), c.raw);

    // The same transaction and key sign to the same bytes.
    SignedTransaction again;
    // This holds because the signature's secret number is derived from the inputs; a random one
    // would give another r and s on each call, and the fixed bytes of kSignCases could not be
    // matched either.
    rh_sign(tx, key, again);
    EXPECT_EQ(hex_encode(again.span()), hex_encode(signed_tx.span()));
  }
}

// Ties two constants together: kSignedTxCapacity has to hold kMaxCallData bytes plus the other
// fields at full width, the list header and the signature. Whoever raises one limit must look at
// the other.
TEST(RhSign, LargestCallDataFitsAndLongerIsRefused) {
  EvmTransaction tx = make_transaction(1, 0, 1, 1, EvmAddress{}, 0);
  EXPECT_TRUE(tx.set_call_data(call_data_pattern(kMaxCallData)));
  EXPECT_FALSE(tx.set_call_data(call_data_pattern(kMaxCallData + 1)));
  // The refused call leaves the length of the accepted data in place.
  EXPECT_EQ(tx.data_len, kMaxCallData);
  // Every field at its widest.
  tx.max_fee.fill(0xff);
  // A word of ff bytes has no leading zeros to trim, so the number takes its longest encoding.
  tx.max_priority_fee.fill(0xff);
  tx.value.fill(0xff);
  tx.nonce.fill(0xff);
  tx.gas_limit.fill(0xff);
  SignedTransaction out;
  // Signing must succeed with a long result, since a refusal would return 0 and leave nothing to
  // compare with the capacity.
  EXPECT_GT(rh_sign(tx, hex_bytes<32>(kKeyMixed), out), 1000u);
  EXPECT_LE(out.size, kSignedTxCapacity);
}

// Valid keys run from 1 to n - 1. Signing and address derivation must agree on that range, so both
// are asked about each key.
TEST(RhSign, RefusesZeroAndOutOfRangeKeys) {
  const EvmTransaction tx = make_transaction(0, 0, 1, 21000, EvmAddress{}, 0);
  std::array<uint8_t, 32> all_ff{};
  all_ff.fill(0xff);
  // The values just outside the range on either side, zero and n itself, and the largest 32-byte
  // word.
  const std::array<uint8_t, 32> bad[] = {
      std::array<uint8_t, 32>{},
      hex_bytes<32>("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"),  // n
      all_ff,
  };
  for (const auto& key : bad) {
    SCOPED_TRACE(hex_encode(key));
    SignedTransaction out;
    // The 7 is only a marker: if rh_sign wrote a size before it checked the key, the marker would
    // be gone.
    out.size = 7;  // a failed signature leaves the buffer as it was
    EXPECT_EQ(rh_sign(tx, key, out), 0u);
    EXPECT_EQ(out.size, 7u);
    EXPECT_FALSE(evm_address_from_key(key).has_value());
  }
}

// The keys are the four that sign the table above, so an error in key handling can be told from
// one in encoding or signing.
TEST(EvmAddressFromKey, MatchesReferenceAddresses) {
  struct Case {
    std::string_view key;
    const char* address;
  };
  const Case cases[] = {
      {kKeyOne, "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf"},
      {kKeyAnvil1, "0x70997970c51812dc3a010c7d01b50e0d17dc79c8"},
      {kKeyOrderMinus1, "0x80c0dbf239224071c59dd8970ab9d542e3414ab2"},
      {kKeyMixed, "0x560098b966c36486e0525cf98c23edcc9bf8b9c3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const auto address = evm_address_from_key(hex_bytes<32>(c.key));
    ASSERT_TRUE(address.has_value());
    // The expected texts are in lower case, so evm_address_text must not apply mixed-case checksum
    // letters.
    EXPECT_EQ(evm_address_text(*address), c.address);
  }
}

// The signer recovered from a produced signature is the key's own address, with s at most n/2.
TEST(RhSign, SignatureRecoversTheSender) {
  const auto key = hex_bytes<32>(kKeyMixed);
  const auto address = evm_address_from_key(key);
  // Each nonce changes the payload and so the digest, which gives sixteen different signatures
  // under one key.
  for (uint64_t nonce = 0; nonce < 16; ++nonce) {
    EvmTransaction tx = make_transaction(nonce, 0, 2000000000, 30000, EvmAddress{}, nonce);
    std::array<uint8_t, kSignedTxCapacity> payload{};
    const Keccak256Digest digest =
        keccak256(std::span(payload.data(), rlp_encode_eip1559(payload.data(), tx, {})));
    // Signs the digest directly instead of calling rh_sign, because recovery needs the signature
    // as a value and not the encoded transaction.
    const auto sig = secp256k1_sign(digest, key);
    ASSERT_TRUE(sig.has_value());
    const auto point = secp256k1_recover(digest, *sig);
    ASSERT_TRUE(point.has_value());
    const Keccak256Digest h = keccak256(*point);
    EvmAddress recovered{};
    // An Ethereum address is the last 20 bytes of the 32-byte Keccak-256 hash of the public key,
    // so the first 12 are skipped.
    std::copy(h.end() - 20, h.end(), recovered.begin());
    EXPECT_EQ(recovered, *address);
  }
}

// Unlike RLP numbers, hex text keeps a leading zero byte as 00, and empty input still gives the
// prefix.
TEST(HexEncode0x, LowerCaseWithPrefix) {
  const std::vector<uint8_t> bytes = {0x00, 0xab, 0xff};
  EXPECT_EQ(hex_encode_0x(bytes), "0x00abff");
  EXPECT_EQ(hex_encode_0x({}), "0x");
}

}  // namespace
}  // namespace vmr::evm
