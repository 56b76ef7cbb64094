// Signed relay events (NIP-01 events signed with an Ed25519 key pair): the text hashed into the
// id, the signature over the id, the event JSON and the relay's EVENT frame, and the check that an
// event read back from a relay is what its author signed.
//
// Signing, in this order: the preimage `[0,"<pubkey hex>",<created_at>,<kind>,<tags>,"<content>"]`
// (no white space); id = SHA-256 of its bytes; sig = Ed25519 signature of the 32 id bytes (not of
// their hex text); then the JSON object, whose tags and content are byte for byte those of the
// preimage. Hexadecimal is lower case everywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base58.hpp"
#include "core/crypto.hpp"
#include "core/error.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"

namespace vmr {

inline constexpr uint16_t kKindNote = 1;
inline constexpr uint16_t kKindDeletion = 5;
inline constexpr uint16_t kKindChannelCreate = 40;
inline constexpr uint16_t kKindChannelMessage = 42;

// The buffer of an EVENT frame.
inline constexpr size_t kEventFrameCapacity = 2560;

// One event as the program builds it. `tags` and `content` are ready-made JSON fragments (see
// escape.hpp), so the same bytes serve the preimage and the JSON object.
struct SignedEvent {
  Pubkey pubkey;
  int64_t created_at = 0;  // Unix seconds
  uint16_t kind = kKindChannelMessage;
  std::string tags;     // a complete JSON array of arrays of strings, `[]` for none
  std::string content;  // escaped for the inside of a JSON string, without the quotes
  Sha256Digest id{};
  Signature sig{};
};

// Writes the id preimage. A fixed buffer that is too small fails with NoSpaceLeft.
Result<void> event_serialize_for_id(Writer& w, std::string_view pubkey_hex, int64_t created_at,
                                    uint16_t kind, std::string_view tags, std::string_view content);

// Builds the preimage in at most `preimage_capacity` bytes, hashes it and signs the id with
// `author`. `tags` and `content` must be escaped already. Errors: NoSpaceLeft when the preimage
// does not fit, SigningFailed when the key pair's public key is not its seed's (nothing is
// signed then).
Result<SignedEvent> sign_event(const Keypair& author, int64_t created_at, uint16_t kind,
                               std::string tags, std::string content, size_t preimage_capacity);

// `{"id":"..","pubkey":"..","created_at":..,"kind":..,"tags":..,"content":"..","sig":".."}`.
Result<void> write_event_json(Writer& w, const SignedEvent& event);

// `["EVENT",` + the event JSON + `]`, written into `buffer`; NoSpaceLeft when it does not fit.
// The view points into `buffer`.
Result<std::string_view> format_event_frame(std::span<char, kEventFrameCapacity> buffer,
                                            std::string_view event_json);

// Whether an event object read from a relay is the one its author signed, the one check of every
// reader of relay events (the board commands and the terminal application): "id" and "pubkey" of
// 64 lower-case and "sig" of 128 hexadecimal digits, an integer "created_at", a "kind" from 0 to
// 65535, "tags" an array of arrays of strings and a string "content"; the id must be the SHA-256
// of the preimage rebuilt from these fields as NIP-01 serializes it (refused when that is longer
// than `preimage_capacity` bytes), and the signature must verify over the id bytes with the
// pubkey under the strict rule (ed25519_verify_strict: no key of small order, S canonical). Only
// one spelling of an id passes, so an event cannot come back as another by a change of case.
bool relay_event_is_authentic(const Json& event, size_t preimage_capacity = SIZE_MAX);

}  // namespace vmr
