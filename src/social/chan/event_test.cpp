// Signed events: the frame, the refusals of a producer, and the check of events read back.
#include "social/chan/event.hpp"

#include <gtest/gtest.h>

#include <string>

#include "social/chan/chan_test_events.hpp"

namespace vmr {
namespace {

using testing::rfc8032_keypair;
using testing::signed_event_json;

TEST(SignEvent, RefusalsBeforeAnythingIsSigned) {
  const Keypair author = rfc8032_keypair();
  // The preimage of an empty event, [0,"<64 digits>",1,42,[],""], is 81 bytes.
  EXPECT_TRUE(sign_event(author, 1, 42, "[]", "", 81));
  // The count is 4 bytes up to the pubkey, 64 digits, 2 to close it, then "1," "42," "[]," and two
  // quotes with the bracket: 4 + 64 + 2 + 2 + 3 + 3 + 3 = 81. One byte less must fail.
  EXPECT_EQ(sign_event(author, 1, 42, "[]", "", 80).error(), Error::NoSpaceLeft);
  Keypair mismatched = author;
  // One flipped bit is enough to part the public key from its seed. The capacity is SIZE_MAX below
  // so that size cannot be the reason for the refusal.
  mismatched.public_key.bytes[0] ^= 1;
  EXPECT_EQ(sign_event(mismatched, 1, 42, "[]", "", SIZE_MAX).error(), Error::SigningFailed);
}

TEST(EventFrame, WrapsTheEventWithinItsBuffer) {
  std::array<char, kEventFrameCapacity> buffer{};
  EXPECT_EQ(format_event_frame(buffer, "{}").value(), R"(["EVENT",{}])");
  // The frame's own text takes ten bytes, so this event fills the buffer to its last byte and one
  // more character must fail.
  const std::string fits(kEventFrameCapacity - 10, 'x');
  EXPECT_EQ(format_event_frame(buffer, fits).value().size(), kEventFrameCapacity);
  EXPECT_EQ(format_event_frame(buffer, fits + "x").error(), Error::NoSpaceLeft);
}

// An event read back counts only when its id is the hash of what it says and its author signed
// that id.
TEST(RelayEventIsAuthentic, ForgeriesAndAlterationsAreCaught) {
  const Keypair author = rfc8032_keypair();
  // The content mixes a quote, a backslash, a control byte without a named escape, two with one,
  // and a two-byte character. Parsing decodes them all, so the check passes only if it escapes
  // them again exactly as the signer did.
  const Json good = Json::parse(signed_event_json(
      author, 1700000000, 42, {{"t", "velmor"}, {"t", "/defi/"}, {"e", "ab", "", "root"}},
      "gm \"q\" \\ \x01\b\f é"));
  EXPECT_TRUE(relay_event_is_authentic(good));

  const Keypair other = testing::keypair_of_seed_hex(std::string(64, '1'));
  // A genuine event with the same time and kind, whose pubkey, id and signature are well formed;
  // rows that borrow them fail on the match between fields, not on the format.
  const Json by_other = Json::parse(signed_event_json(other, 1700000000, 42, {}, "gm"));
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  // Each row edits a copy of the good event. The row with kind 65578 would read as 42, the signed
  // kind, if the number were cut to 16 bits before its range was checked.
  const std::vector<Case> cases = {
      {"content altered", [](Json& e) { e["content"] = "gn"; }},
      {"tags reordered", [](Json& e) { std::swap(e["tags"][0], e["tags"][1]); }},
      {"time altered", [](Json& e) { e["created_at"] = 1700000001; }},
      {"kind altered", [](Json& e) { e["kind"] = 40; }},
      {"another author claimed", [&](Json& e) { e["pubkey"] = by_other["pubkey"]; }},
      {"another signature", [&](Json& e) { e["sig"] = by_other["sig"]; }},
      {"id and signature of another event",
       [&](Json& e) {
         // This id and signature belong together, but the id is not the hash of the remaining
         // fields, and the pubkey is not the one that signed it.
         e["id"] = by_other["id"];
         e["sig"] = by_other["sig"];
       }},
      {"a short id", [](Json& e) { e["id"] = e["id"].get<std::string>().substr(2); }},
      {"a tag holding a number", [](Json& e) { e["tags"][0][1] = 5; }},
      {"no tags", [](Json& e) { e.erase("tags"); }},
      {"a time as text", [](Json& e) { e["created_at"] = "1700000000"; }},
      {"a kind past 65535", [](Json& e) { e["kind"] = 65578; }},
      {"no time", [](Json& e) { e.erase("created_at"); }},
      {"the id in upper case",
       [](Json& e) { e = Json::parse(testing::upper_case_member(e.dump(), "id")); }},
      {"the author in upper case",
       [](Json& e) { e = Json::parse(testing::upper_case_member(e.dump(), "pubkey")); }},
      {"S written as S + L",
       [](Json& e) {
         // L = 2^252 + 27742317777372353535851937790883648493, little-endian.
         constexpr std::array<uint8_t, 32> kOrder = {
             0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
             0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
             0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
         auto sig = *hex_decode(e["sig"].get<std::string>());
         unsigned carry = 0;
         for (size_t i = 0; i < 32; ++i) {
           // S is the second half of the 64 bytes, lowest byte first. The sum goes byte by byte:
           // 0xff + 0xed is 0x1ec, which stores 0xec and carries 1. S + L stays below 2^254, so no
           // carry is left at the end. Adding the group order leaves the signature equation true,
           // so only the range rule for S can refuse this.
           const unsigned sum = sig[32 + i] + kOrder[i] + carry;
           sig[32 + i] = static_cast<uint8_t>(sum);
           carry = sum >> 8;
         }
         e["sig"] = hex_encode(sig);
       }},
      {"a key of small order, R the neutral point and S = 0",
       [](Json& e) {
         // With S = 0 and R neutral, the equation asks only that a multiple of the key be neutral,
         // which a key of small order can meet without any secret. The strict rule refuses the key
         // itself.
         e = Json::parse(
             testing::small_order_forgery_json(1700000000, 42, {{"t", "/defi/"}}, "gm"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row keeps one change from hiding the effect of the next.
    Json e = good;
    c.change(e);
    EXPECT_FALSE(relay_event_is_authentic(e));
  }
  // A value that is no object is refused before any member is looked up.
  EXPECT_FALSE(relay_event_is_authentic(Json::array()));
}

}  // namespace
}  // namespace vmr
