// Test helpers of the board tests: the key pair of RFC 8032's first test vector, and signed
// events made from fields, as a relay carries them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/crypto.hpp"
#include "core/hex.hpp"
#include "core/output.hpp"
#include "social/chan/escape.hpp"
#include "social/chan/event.hpp"

namespace vmr::testing {

inline constexpr std::string_view kRfc8032Seed =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline constexpr std::string_view kRfc8032Public =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

inline Keypair keypair_of_seed_hex(std::string_view seed_hex) {
  auto seed = hex_decode(seed_hex);
  std::array<uint8_t, 32> bytes{};
  std::copy(seed->begin(), seed->end(), bytes.begin());
  return *keypair_from_seed(bytes);
}

inline Keypair rfc8032_keypair() { return keypair_of_seed_hex(kRfc8032Seed); }

// Writes the key pair as a keypair file (64 numbers: seed, then public key) and returns its path.
inline std::string write_keypair_json(const std::string& path, const Keypair& kp) {
  std::ofstream out(path);
  out << '[';
  for (size_t i = 0; i < kp.secret.size(); ++i) out << (i ? "," : "") << int{kp.secret[i]};
  out << ']';
  return path;
}

// The event JSON of a signed event with these fields; tags and content are given unescaped.
inline std::string signed_event_json(const Keypair& author, int64_t created_at, uint16_t kind,
                                     const std::vector<std::vector<std::string>>& tags,
                                     std::string_view content) {
  std::string tags_text;
  StringWriter tw(tags_text);
  EXPECT_TRUE(write_tags(tw, tags));
  std::string content_text;
  StringWriter cw(content_text);
  EXPECT_TRUE(json_escape_full(cw, content));
  auto event = sign_event(author, created_at, kind, tags_text, content_text, SIZE_MAX);
  EXPECT_TRUE(event);
  std::string json;
  StringWriter jw(json);
  EXPECT_TRUE(write_event_json(jw, *event));
  return json;
}

// An event that claims the neutral point (01 00 .. 00), a public key of small order, with R the
// neutral point and S = 0: its id is right, and the signature satisfies the verification equation
// for every message, so only a verifier that refuses small-order keys catches it.
inline std::string small_order_forgery_json(int64_t created_at, uint16_t kind,
                                            const std::vector<std::vector<std::string>>& tags,
                                            std::string_view content) {
  SignedEvent event;
  event.pubkey.bytes[0] = 1;
  event.created_at = created_at;
  event.kind = kind;
  StringWriter tw(event.tags);
  EXPECT_TRUE(write_tags(tw, tags));
  StringWriter cw(event.content);
  EXPECT_TRUE(json_escape_full(cw, content));
  std::string preimage;
  StringWriter pw(preimage);
  EXPECT_TRUE(event_serialize_for_id(pw, hex_encode(event.pubkey.bytes), created_at, kind,
                                     event.tags, event.content));
  event.id = sha256(preimage);
  event.sig.bytes[0] = 1;
  std::string json;
  StringWriter jw(json);
  EXPECT_TRUE(write_event_json(jw, event));
  return json;
}

// The event JSON with the 64 hexadecimal digits of its member `name` ("id", "pubkey") written in
// upper case: the same event, replayed under another spelling.
inline std::string upper_case_member(std::string event_json, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\":\"";
  const size_t at = event_json.find(key) + key.size();
  for (size_t i = at; i < at + 64; ++i) {
    event_json[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(event_json[i])));
  }
  return event_json;
}

// The time of the signed vectors of the board tests (computed once with Node's crypto from the
// RFC 8032 key pair), and the vectors.
inline constexpr int64_t kVectorClockMs = 1700000000000;
inline constexpr std::string_view kSignedPostVector =
    R"({"id":"a6db9f8c048e7a2ae0e73405a1de521d8c7bc95091c2d7812f73d6d2e9347acc",)"
    R"("pubkey":"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",)"
    R"("created_at":1700000000,"kind":42,"tags":[["t","/defi/"]],"content":"hello",)"
    R"("sig":"0902db3f8345e262ba12863f455d830bd0f71e9db8d69fc29e9c07d3d53ac4d3486891a1cedfd25c)"
    R"(ad5e2acc05c9dd92862cc9e305a43fbff2e3038fae71460a"})";
inline constexpr std::string_view kBoardCreationVector =
    R"({"id":"45414fa8cd65a257613ea0b27db842377f910e3c53088d8ad1b701a495afdef6",)"
    R"("pubkey":"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",)"
    R"("created_at":1700000000,"kind":40,"tags":[["t","/meta/"],["subject","Board created"],)"
    R"(["description","New vmrchan board"]],"content":"Board /meta/ created — New vmrchan board",)"
    R"("sig":"e977526f69f8608341af57fe55550ff91aeebce38859551fb9dc7b2f120496b4050db755bc04544d8)"
    R"(64d1ee93b20d7b5d9f9da27f2f29be56fc43401fdd9740f"})";

}  // namespace vmr::testing
