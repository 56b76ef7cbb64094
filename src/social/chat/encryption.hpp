// End-to-end encryption of chat-room messages. A room's members share a secret out of band; with
// the room id it seeds a four-part hash ratchet (HKDF), each step of the ratchet gives one message
// key, and each message is sealed with AES-256-GCM. Two clients read each other's messages when
// they use the same room id text, the same secret and the same salt (kChatMessageSalt).
//
// Envelope: nonce [12] || ciphertext [as long as the plaintext] || tag [16], sent as lower-case
// hexadecimal. Session id: the hex of SHA-256(R0 || R1 || R2 || R3) of a freshly derived state.
// Secrets, ratchet parts and message keys are never printed and are wiped when done.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto.hpp"
#include "core/error.hpp"
#include "core/seams.hpp"

namespace vmr {

// The salt of every message key, the same in every client of the rooms.
inline constexpr std::string_view kChatMessageSalt = "vmrchan-msg";
inline constexpr size_t kChatEnvelopeMinBytes = kAesGcmNonceLen + kAesGcmTagLen;  // 28
// The furthest message index a reader advances the ratchet to. The index comes from the server's
// reply, and each step costs up to four HMACs: past this an entry is refused without any work.
inline constexpr uint32_t kChatMaxMessageIndex = 65536;

// The ratchet: the index of the next message key and the four 32-byte parts R0..R3.
struct ChatRoomState {
  uint32_t counter = 0;
  std::array<SecretBytes<32>, 4> parts;
};

// R_i = HKDF-SHA256(input = secret, salt = room id, info = "vmrchan-ratchet-" + i), counter 0.
// KeyDerivation when the library refuses.
Result<ChatRoomState> chat_room_state_from_key(std::string_view secret, std::string_view room_id);

// One step: the part chosen by the counter's low bits (R0 when its low 24 bits are zero, else R1
// for 16, R2 for 8, else R3) becomes HMAC(part, 0x01), and every later part HMAC(new part, 0x02,
// 0x03, 0x04 in order); the counter grows by one, wrapping at 2^32.
void ratchet_advance(ChatRoomState& state);

// HMAC-SHA256 with key R3 over the byte 0x01.
SecretBytes<32> ratchet_message_seed(const ChatRoomState& state);
// HKDF-SHA256(input = seed, salt = kChatMessageSalt, info = "megolm_msg"), 32 bytes.
Result<SecretBytes<32>> ratchet_message_key(std::span<const uint8_t, 32> seed);

// The session id of a state (64 lower-case hex characters).
std::string chat_session_id(const ChatRoomState& state);

struct SealedChatMessage {
  uint32_t message_index = 0;
  std::string session_id;
  std::string envelope_hex;
};

// Seals `plaintext` with the message key of `state` and a fresh nonce from the random source of
// `seams`. Errors: KeyDerivation, EncryptionFailed, the random source's error.
Result<SealedChatMessage> chat_seal(const ChatRoomState& state, std::string_view plaintext,
                                    const Seams& seams);

// Opens an envelope sealed at `message_index`: none (cannot decrypt) when the hex is odd-length
// or not hexadecimal, shorter than 28 bytes, the index is past kChatMaxMessageIndex, or the tag
// does not match.
std::optional<std::string> chat_open(std::string_view secret, std::string_view room_id,
                                     uint32_t message_index, std::string_view envelope_hex);

// Opens the body of one history entry, `{"message_index":N,"ciphertext":"HEX"}`: the decimal
// digits after `"message_index":` (a u32) and the text between `"ciphertext":"` and the next `"`.
// None when a marker is missing, the index does not parse, or chat_open gives none.
std::optional<std::string> chat_open_entry(std::string_view secret, std::string_view room_id,
                                           std::string_view body);

}  // namespace vmr
