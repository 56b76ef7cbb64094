/*
 * Carries a room's messages from shared secret to sealed envelope and back. A state derived from
 * secret and room id is stepped forward, and its last part yields the AES key for the current
 * counter. Sealing uses the caller's state as it stands, while opening derives its own state from
 * counter 0 and steps it up to the message's index, so it needs no earlier state but costs more as
 * the index grows. Both get their key through one helper.
 */
#include "social/chat/encryption.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/hex.hpp"
#include "core/little_endian.hpp"
#include "core/numbers.hpp"

namespace vmr {
namespace {

SecretBytes<32> hmac_byte(std::span<const uint8_t, 32> key, uint8_t byte) {
  SecretBytes<32> out;
  Sha256Digest mac = hmac_sha256(key, std::span<const uint8_t>(&byte, 1));
  out.bytes = mac;
  // The digest is a second copy of secret bytes, so it is cleared before the stack frame goes.
  secure_wipe(mac.data(), mac.size());
  return out;
}

// The message key of a state.
Result<SecretBytes<32>> message_key_of(const ChatRoomState& state) {
  const SecretBytes<32> seed = ratchet_message_seed(state);
  return ratchet_message_key(seed.span());
}

}  // namespace

Result<ChatRoomState> chat_room_state_from_key(std::string_view secret, std::string_view room_id) {
  ChatRoomState state;
  for (size_t i = 0; i < state.parts.size(); ++i) {
    // The index in the info text is all that separates the four derivations; secret and salt are
    // the same for each.
    const std::string info = fmt::format("vmrchan-ratchet-{}", i);
    if (auto r = hkdf_sha256(text_bytes(secret), text_bytes(room_id), text_bytes(info),
                             state.parts[i].span());
        !r) {
      return fail(r.error());
    }
  }
  return state;
}

void ratchet_advance(ChatRoomState& state) {
  const uint32_t c = state.counter;
  // The widest mask is tested first because a counter such as 65536 also has its low 8 bits zero.
  // 256 picks part 2, 65536 part 1, and 257 keeps the default 3.
  size_t j = 3;
  if ((c & 0xFFFFFF) == 0) {
    j = 0;
  } else if ((c & 0xFFFF) == 0) {
    j = 1;
  } else if ((c & 0xFF) == 0) {
    j = 2;
  }
  // This must come before the loop, which keys the later parts with the new value. From j = 1,
  // part 2 takes byte 0x02 and part 3 takes 0x03.
  state.parts[j] = hmac_byte(state.parts[j].span(), 0x01);
  uint8_t byte = 0x02;
  for (size_t k = j + 1; k < state.parts.size(); ++k, ++byte) {
    state.parts[k] = hmac_byte(state.parts[j].span(), byte);
  }
  state.counter = c + 1;
}

SecretBytes<32> ratchet_message_seed(const ChatRoomState& state) {
  return hmac_byte(state.parts[3].span(), 0x01);
}

Result<SecretBytes<32>> ratchet_message_key(std::span<const uint8_t, 32> seed) {
  SecretBytes<32> key;
  if (auto r =
          hkdf_sha256(seed, text_bytes(kChatMessageSalt), text_bytes("megolm_msg"), key.span());
      !r) {
    return fail(r.error());
  }
  return key;
}

std::string chat_session_id(const ChatRoomState& state) {
  Sha256 hash;
  // The counter is not hashed, but the parts change with every step, so an advanced state gives a
  // different id.
  for (const auto& part : state.parts) hash.update(std::span<const uint8_t>(part.span()));
  return hex_encode(hash.finish());
}

Result<SealedChatMessage> chat_seal(const ChatRoomState& state, std::string_view plaintext,
                                    const Seams& seams) {
  auto key = message_key_of(state);
  if (!key) return fail(key.error());
  std::vector<uint8_t> envelope(kAesGcmNonceLen + plaintext.size() + kAesGcmTagLen);
  const std::span<uint8_t> all(envelope);
  const auto nonce = all.first<kAesGcmNonceLen>();
  if (auto r = seams.random_bytes(nonce); !r) return fail(r.error());
  if (auto r =
          aes256gcm_seal(key->span(), nonce, {}, text_bytes(plaintext),
                         all.subspan(kAesGcmNonceLen, plaintext.size()), all.last<kAesGcmTagLen>());
      !r) {
    return fail(r.error());
  }
  // The state is const and stays at this counter; the caller must advance it before sealing again,
  // or the next message gets the same key.
  return SealedChatMessage{state.counter, chat_session_id(state), hex_encode(envelope)};
}

std::optional<std::string> chat_open(std::string_view secret, std::string_view room_id,
                                     uint32_t message_index, std::string_view envelope_hex) {
  if (message_index > kChatMaxMessageIndex) return std::nullopt;
  auto envelope = hex_decode(envelope_hex);
  // The minimum length also keeps the subtraction for the body below from wrapping; exactly 28
  // bytes leaves an empty body.
  if (!envelope || envelope->size() < kChatEnvelopeMinBytes) return std::nullopt;
  auto state = chat_room_state_from_key(secret, room_id);
  if (!state) return std::nullopt;
  while (state->counter < message_index) ratchet_advance(*state);
  auto key = message_key_of(*state);
  if (!key) return std::nullopt;

  const std::span<const uint8_t> all(*envelope);
  const auto body = all.subspan(kAesGcmNonceLen, all.size() - kChatEnvelopeMinBytes);
  std::string plaintext(body.size(), '\0');
  if (!aes256gcm_open(key->span(), all.first<kAesGcmNonceLen>(), {}, body,
                      all.last<kAesGcmTagLen>(),
                      std::span(reinterpret_cast<uint8_t*>(plaintext.data()), plaintext.size()))) {
    return std::nullopt;
  }
  return plaintext;
}

std::optional<std::string> chat_open_entry(std::string_view secret, std::string_view room_id,
                                           std::string_view body) {
  constexpr std::string_view kIndexMarker = "\"message_index\":";
  constexpr std::string_view kCiphertextMarker = "\"ciphertext\":\"";
  // The markers are sought separately, so the members may come in either order, but a space after
  // a colon makes the match fail.
  const size_t at_index = body.find(kIndexMarker);
  const size_t at_ciphertext = body.find(kCiphertextMarker);
  if (at_index == std::string_view::npos || at_ciphertext == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view digits = body.substr(at_index + kIndexMarker.size());
  // A sign ends the run at once, so "-3" leaves no digits and is refused.
  digits = digits.substr(0, digits.find_first_not_of("0123456789"));
  if (digits.empty()) return std::nullopt;
  auto index = parse_decimal<uint32_t>(digits);
  if (!index) return std::nullopt;

  std::string_view hex = body.substr(at_ciphertext + kCiphertextMarker.size());
  const size_t end = hex.find('"');
  if (end == std::string_view::npos) return std::nullopt;
  return chat_open(secret, room_id, *index, hex.substr(0, end));
}

}  // namespace vmr
