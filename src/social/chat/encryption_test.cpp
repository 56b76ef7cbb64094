// The room ratchet and the message envelope against values computed independently with Node's
// crypto module (HKDF, HMAC, AES-GCM) from the secret and room id below.
#include "social/chat/encryption.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/hex.hpp"
#include "social/chat/chat_fixture.hpp"

namespace vmr {
namespace {

// Every expected value in these tests was computed from this secret and room id, so changing
// either one invalidates them all.
constexpr std::string_view kSecret = "correct horse battery staple";
constexpr std::string_view kRoom = "!lobby:vmrchat.example";

// Each part is followed by a space, the last one too, which is why the expected strings below end
// in a space.
std::string parts_hex(const ChatRoomState& s) {
  std::string out;
  for (const auto& p : s.parts) out += hex_encode(p.span()) + " ";
  return out;
}

std::string message_key_hex(const ChatRoomState& s) {
  const SecretBytes<32> seed = ratchet_message_seed(s);
  // The temporary key lives until the end of the full expression, so its span is still valid while
  // it is being encoded.
  return hex_encode(ratchet_message_key(seed.span())->span());
}

TEST(ChatEncryption, RatchetMatchesIndependentVectors) {
  struct Step {
    uint32_t counter;
    std::string parts;
    std::string key;
  };
  // Counters must ascend, since one state is carried through all the rows and can only move
  // forward. The step from 0 renews all four parts, so row 1 shares nothing with row 0; the steps
  // from 1 and 2 renew only R3, so row 3 repeats the first three parts of row 1.
  const Step steps[] = {
      {0,
       "978e1d0a329e95c63bd6c9b195d83f494454a377b7b0b47316c06a1d11b4024f "
       "02b2af4a6698c44ae9b662852ae1627ed74d2b84a0efb9148bb29f115d840fed "
       "7151b948993c2f97a040b0a7eecde572815f271580a719518dd19376d5cac4cb "
       "4d404af9dc29b821db8c8175f224e3961b56aa8282a8d1e35338cbe19d460cd4 ",
       "978e7fa7bda2c4ab7e0f48ff2810a7dacc40e678855638e76fb1d355d0c5beab"},
      {1,
       "73e4a12d16630dbf5ebbc3e0322d17eccd291118a0bfff6d5dfc668c55bfaa8e "
       "ab79a091aa9e2d0b9ef4cf801e54e07b52e6781f3a0f4ef7e54218380512910e "
       "3c6b6135f3c789afc2a58964f51126d283853f89af7206198f7318adb7daa918 "
       "715a698fa1a4d3a5c00b60c8a78714f101067cbd82bcadf521d7b22be34183a3 ",
       "c7fa49a23ad8deb726aeb906cc89b1451960f09da3a7f6851334dc9a5f4ff00a"},
      {3,
       "73e4a12d16630dbf5ebbc3e0322d17eccd291118a0bfff6d5dfc668c55bfaa8e "
       "ab79a091aa9e2d0b9ef4cf801e54e07b52e6781f3a0f4ef7e54218380512910e "
       "3c6b6135f3c789afc2a58964f51126d283853f89af7206198f7318adb7daa918 "
       "c95be9ceac7a6929d6d9645cf1972f510ea1f8b8041ef3c413176fa1f2997101 ",
       "7c74f5501bc0801d5a0a9adc59a645fcd6a2eba2e6f71bce7f3a0401bb7fc4a3"},
      {257,  // the step from 256 renewed R2 and R3
       "73e4a12d16630dbf5ebbc3e0322d17eccd291118a0bfff6d5dfc668c55bfaa8e "
       "ab79a091aa9e2d0b9ef4cf801e54e07b52e6781f3a0f4ef7e54218380512910e "
       "223945a92f6c06158f9d219b5b56bb049b61b4658943af91a17bada5b8720305 "
       "8ed40972611be76e1d898372502363155fec97874ad1d7b4d9505595db7f6b96 ",
       "f0e63b1c20c123e4b913b514ffd30dd858868b9aa764c2b72c5ed42afdbc9dfe"},
      {65537,  // the step from 65,536 renewed R1, R2 and R3
       "73e4a12d16630dbf5ebbc3e0322d17eccd291118a0bfff6d5dfc668c55bfaa8e "
       "714beded835c0595d4fac90c32873a665a5834c949618e1e377f8d6c5c3abe7a "
       "d9fa61e0d36d6a1c54b66e7c288d91ae064db60faa57c7e3512e2a16098f8561 "
       "686909ad035b7d816fb3eed71b57fd470f9c533a16fb5f9ba189d71cff10b564 ",
       "b12dc03f1a6e2da3b3e83e05478b238f0a56e8a31d5c72c9c4a4e401a95044ae"},
  };
  auto state = chat_room_state_from_key(kSecret, kRoom);
  ASSERT_TRUE(state);
  // Checked before the loop, because the id hashes the parts and the first step replaces them all.
  EXPECT_EQ(chat_session_id(*state),
            "9708718a39cd5bb80be8ccfeaa8a286e82d0f9280b761cbb1561f09351df2a65");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.counter);
    while (state->counter < step.counter) ratchet_advance(*state);
    EXPECT_EQ(parts_hex(*state), step.parts);
    // The parts are compared first, so a failure here alone points at the key derivation rather
    // than at the ratchet.
    EXPECT_EQ(message_key_hex(*state), step.key);
  }
}

// Tests the choice of parts by itself, without known values: only whether each part's bytes differ
// after one step.
TEST(ChatEncryption, AdvanceRenewsThePartsItsCounterChooses) {
  auto fresh = chat_room_state_from_key(kSecret, kRoom);
  ASSERT_TRUE(fresh);
  // From each counter, which parts change.
  const std::pair<uint32_t, std::array<bool, 4>> cases[] = {
      {0, {true, true, true, true}},        {1, {false, false, false, true}},
      {256, {false, false, true, true}},    {65536, {false, true, true, true}},
      {1u << 24, {true, true, true, true}}, {0xFFFFFFFF, {false, false, false, true}},
  };
  for (const auto& [counter, changes] : cases) {
    SCOPED_TRACE(counter);
    ChatRoomState before = *fresh;
    // Setting the counter by hand reaches 2^24 and the wrap without millions of steps. The parts
    // then do not belong to that counter, which does not matter here since the choice depends on
    // the counter alone.
    before.counter = counter;
    ChatRoomState after = before;
    ratchet_advance(after);
    // Both sides are unsigned 32-bit, so from 0xFFFFFFFF the expected value is 0, as in the
    // ratchet.
    EXPECT_EQ(after.counter, counter + 1);  // wraps at 2^32
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(after.parts[i].bytes != before.parts[i].bytes, changes[i]) << i;
  }
}

TEST(ChatEncryption, SessionIdDependsOnEveryByteOfSecretAndRoom) {
  // Dereferences the result unchecked, so it is meant for inputs whose derivation succeeds.
  const auto sid = [](std::string_view secret, std::string_view room) {
    return chat_session_id(*chat_room_state_from_key(secret, room));
  };
  const std::string base = sid(kSecret, kRoom);
  EXPECT_EQ(sid(kSecret, kRoom), base);
  // Only the last character differs, in the secret here and in the room id below, so an input cut
  // short before its end would be noticed.
  EXPECT_NE(sid("correct horse battery staplE", kRoom), base);
  EXPECT_NE(sid(kSecret, "!lobby:vmrchat.examplf"), base);
  // An empty secret still derives (the key chain is then the room's alone).
  EXPECT_EQ(sid("", kRoom), "4439d6922c1fa9f7690b044ce84ca9057de1960c2e8642845708dc3c94613879");
}

TEST(ChatEncryption, SealsToTheExactEnvelope) {
  auto state = chat_room_state_from_key(kSecret, kRoom);
  // The fixed random source makes the nonce 00 to 0b, the first 24 digits of the envelope. The
  // check mark is three bytes in UTF-8, so the plaintext has 21 bytes and the whole envelope 12 +
  // 21 + 16 = 49, or 98 digits.
  auto sealed =
      chat_seal(*state, "gm from the lobby \xe2\x9c\x93", Seams{.random = testing::counting_bytes});
  ASSERT_TRUE(sealed);
  // Sealing reports the counter it used, and a freshly derived state stands at 0.
  EXPECT_EQ(sealed->message_index, 0u);
  EXPECT_EQ(sealed->session_id, "9708718a39cd5bb80be8ccfeaa8a286e82d0f9280b761cbb1561f09351df2a65");
  EXPECT_EQ(sealed->envelope_hex,
            "000102030405060708090a0b00a9d0637a60a26d70713ba145b608c1f28d99f097edf570eb71daf2f7d6"
            "05928371787245");
}

TEST(ChatEncryption, OpensWhatOnlyTheRightKeyAndIndexSealed) {
  auto state = chat_room_state_from_key(kSecret, kRoom);
  // The nonce is not fixed here, so the altered envelopes are made from this result instead of
  // being written out.
  auto sealed = chat_seal(*state, "round trip", Seams{});
  ASSERT_TRUE(sealed);
  const std::string& hex = sealed->envelope_hex;
  std::string changed_last = hex;
  // Picking between two digits guarantees a change whatever the digit was. The last digit lies in
  // the tag, the first one in the nonce.
  changed_last.back() = changed_last.back() == '0' ? '1' : '0';
  std::string changed_first = hex;
  changed_first[0] = changed_first[0] == '0' ? '1' : '0';
  // Sealed by Node at index 3 ("third") and 65,536 ("far") with the nonce 0..11.
  const std::string at3 = "000102030405060708090a0bbbcb245051471b8f05ea1973703a3af39c92e16be6";
  // A three-byte text sealed at the highest index a reader accepts, so opening it runs the ratchet
  // through its full 65,536 steps.
  const std::string at65536 = "000102030405060708090a0b9bec2e9d33e028d9e5e64f93fb07f296e7b308";

  struct Case {
    const char* name;
    std::string_view secret, room;
    uint32_t index;
    std::string hex;
    std::optional<std::string> want;
  };
  // Each refused row spoils one thing in an otherwise usable call where it can: 54 digits make 27
  // bytes, one short of the minimum, and "zz" replaces two digits so that the length stays even
  // and only the digit check can object.
  const Case cases[] = {
      {"round trip", kSecret, kRoom, 0, hex, "round trip"},
      {"another secret", "wrong", kRoom, 0, hex, std::nullopt},
      {"another room", kSecret, "!other:vmrchat.example", 0, hex, std::nullopt},
      {"another index", kSecret, kRoom, 1, hex, std::nullopt},
      {"last byte changed", kSecret, kRoom, 0, changed_last, std::nullopt},
      {"nonce changed", kSecret, kRoom, 0, changed_first, std::nullopt},
      {"27 bytes", kSecret, kRoom, 0, std::string(54, 'a'), std::nullopt},
      {"odd length", kSecret, kRoom, 0, hex.substr(1), std::nullopt},
      {"not hex", kSecret, kRoom, 0, "zz" + hex.substr(2), std::nullopt},
      {"index 3", kSecret, kRoom, 3, at3, "third"},
      {"index 65536", kSecret, kRoom, 65536, at65536, "far"},
      {"index 65537", kSecret, kRoom, 65537, at65536, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chat_open(c.secret, c.room, c.index, c.hex), c.want);
  }
}

// An index past the bound is refused without advancing: a reply full of them costs nothing.
TEST(ChatEncryption, IndexPastTheBoundIsRefusedAtOnce) {
  // A steady clock is used because adjustments to the system time cannot disturb the measured
  // span.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    // The 64 digits decode to 32 bytes, long enough to pass the length check, so the index bound
    // is what must stop the call before any stepping.
    EXPECT_EQ(chat_open(kSecret, kRoom, 0xFFFFFFFF, std::string(64, 'a')), std::nullopt);
  }
  // The limit is loose enough for a slow machine, yet far below the time that billions of ratchet
  // steps would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(ChatEncryption, OpensAHistoryEntryBody) {
  const std::string at3 = "000102030405060708090a0bbbcb245051471b8f05ea1973703a3af39c92e16be6";
  // Index 2 parses but gives the wrong key, so the tag rejects it. 4294967296 is 2^32, one more
  // than a u32 holds, and fails in parsing. The unterminated body holds the complete envelope, yet
  // is refused for want of the closing quote.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"message_index":3,"ciphertext":")" + at3 + R"("})", "third"},
      {R"({"ciphertext":")" + at3 + R"(","message_index":3})", "third"},
      {R"({"message_index":2,"ciphertext":")" + at3 + R"("})", std::nullopt},
      {R"({"ciphertext":")" + at3 + R"("})", std::nullopt},  // no index
      {R"({"message_index":3})", std::nullopt},              // no ciphertext
      {R"({"message_index":-3,"ciphertext":")" + at3 + R"("})", std::nullopt},
      {R"({"message_index":4294967296,"ciphertext":")" + at3 + R"("})", std::nullopt},
      {R"({"message_index":3,"ciphertext":")" + at3, std::nullopt},  // unterminated
      {R"({"truncated":4100})", std::nullopt},
  };
  for (const auto& [body, want] : cases) {
    SCOPED_TRACE(body);
    // Every kind of failure comes back as the same empty result, so the rows cannot tell which
    // check refused them.
    EXPECT_EQ(chat_open_entry(kSecret, kRoom, body), want);
  }
}

}  // namespace
}  // namespace vmr
