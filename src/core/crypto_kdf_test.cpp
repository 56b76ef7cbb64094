// HMAC, PBKDF2, HKDF and AES-256-GCM against published vectors (RFC 4231, RFC 7914, RFC 5869, the
// published GCM test cases) and values computed independently with Python's hashlib.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crypto.hpp"
#include "core/hex.hpp"
#include "support/text_forms.hpp"

namespace vmr {
namespace {

using testing::unhex;

using testing::bytes_of;

// The same short key and message go through both digests, so a mix-up of the digest name or output
// size in either wrapper shows up here.
TEST(CryptoKdf, HmacRfc4231Case2) {
  auto key = bytes_of("Jefe");
  auto msg = bytes_of("what do ya want for nothing?");
  EXPECT_EQ(hex_encode(hmac_sha256(key, msg)),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex_encode(hmac_sha512(key, msg)),
            "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
            "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
}

TEST(CryptoKdf, Pbkdf2HmacSha512) {
  struct Case {
    std::string_view password, salt;
    uint32_t iterations;
    size_t len;
    std::string_view want;
  };
  // SHA-512 yields 64-byte blocks: the first case asks for exactly one, the second for 40 bytes,
  // so its only block is cut short.
  const Case cases[] = {
      {"password", "salt", 1, 64,
       "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252"
       "c02d470a285a0501bad999bfe943c08f050235d7d68b1da55e63f73b60a57fce"},
      // An empty password is legal (the wallet store accepts one); odd output length.
      {"", "salt", 2, 40,
       "cc5eacbb057f2a5982fce67bf70f79fccf4adf285f5cbae1a5a1c5df012a630a5cd035da88803f2a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    // The derived length is taken from the span's size, so the buffer must have the wanted length
    // before the call.
    std::vector<uint8_t> out(c.len);
    ASSERT_TRUE(pbkdf2_hmac_sha512(bytes_of(c.password), bytes_of(c.salt), c.iterations, out));
    EXPECT_EQ(hex_encode(out), c.want);
  }
}

// RFC 7914 section 11.
TEST(CryptoKdf, Pbkdf2HmacSha256) {
  struct Case {
    std::string_view password, salt;
    uint32_t iterations;
    std::string_view want;
  };
  // 64 bytes are two SHA-256 blocks, so the second half of each value also checks that derivation
  // goes on past the first block.
  const Case cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    std::vector<uint8_t> out(64);
    ASSERT_TRUE(pbkdf2_hmac_sha256(bytes_of(c.password), bytes_of(c.salt), c.iterations, out));
    EXPECT_EQ(hex_encode(out), c.want);
  }
}

// 42 bytes need two expansion rounds, 32 bytes from the first and 10 from the second. Salt and
// info are both present, so hkdf_sha256 passes each of its optional parameters.
TEST(CryptoKdf, HkdfSha256Rfc5869Case1) {
  std::vector<uint8_t> ikm(22, 0x0b);
  auto salt = unhex("000102030405060708090a0b0c");
  auto info = unhex("f0f1f2f3f4f5f6f7f8f9");
  std::vector<uint8_t> okm(42);
  ASSERT_TRUE(hkdf_sha256(ikm, salt, info, okm));
  EXPECT_EQ(hex_encode(okm),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

TEST(CryptoKdf, AesGcmKnownAnswersAndTamperRefusal) {
  std::array<uint8_t, 32> key{};
  std::array<uint8_t, 12> nonce{};
  struct Case {
    size_t plain_len;
    std::string_view ciphertext, tag;
  };
  // With no plaintext and no associated data both updates are skipped, and the tag comes from the
  // final step alone.
  const Case cases[] = {
      {0, "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {16, "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain_len);
    // The ciphertext buffer gets the plaintext's length up front, because aes256gcm_seal refuses
    // spans of different sizes.
    std::vector<uint8_t> plain(c.plain_len, 0), ct(c.plain_len);
    std::array<uint8_t, 16> tag{};
    ASSERT_TRUE(aes256gcm_seal(key, nonce, {}, plain, ct, tag));
    EXPECT_EQ(hex_encode(ct), c.ciphertext);
    EXPECT_EQ(hex_encode(tag), c.tag);

    // Filled with a value that differs from the plaintext, so an open that reported success
    // without writing would fail the comparison.
    std::vector<uint8_t> back(c.plain_len, 0xAA);
    ASSERT_TRUE(aes256gcm_open(key, nonce, {}, ct, tag, back));
    EXPECT_EQ(back, plain);

    tag[0] ^= 1;  // any altered bit fails authentication
    EXPECT_EQ(aes256gcm_open(key, nonce, {}, ct, tag, back).error(), Error::DecryptionFailed);
  }
}

TEST(CryptoKdf, AesGcmAssociatedDataIsAuthenticated) {
  std::array<uint8_t, 32> key{};
  key[0] = 7;
  std::array<uint8_t, 12> nonce{};
  auto plain = bytes_of("attack at dawn");
  std::vector<uint8_t> ct(plain.size()), back(plain.size());
  std::array<uint8_t, 16> tag{};
  ASSERT_TRUE(aes256gcm_seal(key, nonce, bytes_of("hdr"), plain, ct, tag));
  // This successful open leaves the plaintext in `back`, so the zeros expected at the end must
  // come from the wipe and not from the vector's initial state.
  EXPECT_TRUE(aes256gcm_open(key, nonce, bytes_of("hdr"), ct, tag, back));
  // Associated data does not affect the keystream, so the refused call still decrypts the right
  // bytes before the tag check fails; only the wipe keeps them from the caller.
  EXPECT_EQ(aes256gcm_open(key, nonce, bytes_of("hdx"), ct, tag, back).error(),
            Error::DecryptionFailed);
  EXPECT_EQ(back, std::vector<uint8_t>(plain.size(), 0));  // refused output is wiped
}

}  // namespace
}  // namespace vmr
