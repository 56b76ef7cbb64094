/*
 * Turns the fields of an event into the text that is hashed and signed, and checks events read
 * back by rebuilding that same text. Signing and checking share event_serialize_for_id, so a
 * change to its format changes both sides at once and breaks agreement with ids made elsewhere. On
 * the way out, sign_event fills a SignedEvent, write_event_json renders it and format_event_frame
 * wraps the rendered text. On the way in, the parsed strings are escaped again before hashing, so
 * the result does not depend on how the received JSON spelled its escapes.
 */
#include "social/chan/event.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/hex.hpp"
#include "social/chan/escape.hpp"

namespace vmr {
namespace {

// Exactly `size` bytes of hexadecimal text, of lower case only when `lower_only`; false
// otherwise.
bool decode_hex_exact(const Json& value, std::span<uint8_t> out, bool lower_only = false) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  // The length is settled before decoding, so the copy below moves exactly out.size() bytes: a
  // 32-byte id needs 64 digits.
  if (text.size() != out.size() * 2) return false;
  if (lower_only &&
      std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'F'; })) {
    return false;
  }
  auto bytes = hex_decode(text);
  if (!bytes) return false;
  std::memcpy(out.data(), bytes->data(), out.size());
  return true;
}

}  // namespace

// Puts tags and content in as they stand and adds quotes only around the content. Both must be
// finished JSON fragments: a raw quote in the content would change the structure of the hashed
// text.
Result<void> event_serialize_for_id(Writer& w, std::string_view pubkey_hex, int64_t created_at,
                                    uint16_t kind, std::string_view tags,
                                    std::string_view content) {
  return w.write(
      fmt::format("[0,\"{}\",{},{},{},\"{}\"]", pubkey_hex, created_at, kind, tags, content));
}

Result<SignedEvent> sign_event(const Keypair& author, int64_t created_at, uint16_t kind,
                               std::string tags, std::string content, size_t preimage_capacity) {
  // The strings move into the event first, and the preimage is then built from the event's own
  // members, so the hashed bytes are those write_event_json will print.
  SignedEvent event{.pubkey = author.public_key,
                    .created_at = created_at,
                    .kind = kind,
                    .tags = std::move(tags),
                    .content = std::move(content)};
  std::string preimage;
  StringWriter writer(preimage);
  (void)event_serialize_for_id(writer, hex_encode(event.pubkey.bytes), created_at, kind, event.tags,
                               event.content);
  // Measured once the text is complete: a preimage of exactly the capacity passes, one byte more
  // is refused before anything is hashed or signed.
  if (preimage.size() > preimage_capacity) return fail(Error::NoSpaceLeft);
  event.id = sha256(preimage);
  // A key pair whose public key is not its seed's would sign for another author.
  if (!keypair_is_consistent(author)) return fail(Error::SigningFailed);
  auto sig = ed25519_sign(author, event.id);
  if (!sig) return fail(sig.error());
  event.sig = *sig;
  return event;
}

// Prints id and sig as they stand without recomputing them, so a field changed after sign_event
// gives an object whose id no longer fits. The doubled braces are fmt's spelling of a literal
// brace.
Result<void> write_event_json(Writer& w, const SignedEvent& event) {
  return w.write(
      fmt::format("{{\"id\":\"{}\",\"pubkey\":\"{}\",\"created_at\":{},\"kind\":{},\"tags\":{},"
                  "\"content\":\"{}\",\"sig\":\"{}\"}}",
                  hex_encode(event.id), hex_encode(event.pubkey.bytes), event.created_at,
                  event.kind, event.tags, event.content, hex_encode(event.sig.bytes)));
}

Result<std::string_view> format_event_frame(std::span<char, kEventFrameCapacity> buffer,
                                            std::string_view event_json) {
  // The frame adds ten bytes, nine before the event and one after, so the longest event that fits
  // is 2,550 bytes.
  FixedBufferWriter w(buffer);
  if (auto r = w.write("[\"EVENT\","); !r) return fail(r.error());
  if (auto r = w.write(event_json); !r) return fail(r.error());
  if (auto r = w.write("]"); !r) return fail(r.error());
  return w.text();
}

bool relay_event_is_authentic(const Json& event, size_t preimage_capacity) {
  if (!event.is_object()) return false;
  Sha256Digest id{};
  Pubkey pubkey;
  Signature sig;
  // Gives a null pointer for an absent member only. A member that holds JSON null is found and
  // fails the type checks further down.
  auto field = [&](const char* name) -> const Json* {
    auto it = event.find(name);
    return it == event.end() ? nullptr : &*it;
  };
  const Json* id_field = field("id");
  const Json* pubkey_field = field("pubkey");
  const Json* sig_field = field("sig");
  const Json* created_at = field("created_at");
  const Json* kind = field("kind");
  const Json* tags = field("tags");
  const Json* content = field("content");
  if (!id_field || !pubkey_field || !sig_field || !created_at || !kind || !tags || !content) {
    return false;
  }
  // Case must be checked here because nothing later would notice it: the id is compared as bytes
  // and the pubkey is encoded afresh in lower case. The signature may use either case.
  if (!decode_hex_exact(*id_field, id, true) ||
      !decode_hex_exact(*pubkey_field, pubkey.bytes, true) ||
      !decode_hex_exact(*sig_field, sig.bytes)) {
    return false;
  }
  if (!created_at->is_number_integer() || !kind->is_number_integer() || !content->is_string() ||
      !tags->is_array()) {
    return false;
  }
  // The JSON library keeps large positive integers as unsigned, and one above INT64_MAX would
  // change its value when read as int64_t below. Negative times are accepted.
  if (created_at->is_number_unsigned() && created_at->get<uint64_t>() > INT64_MAX) return false;
  // Both tests after the colon belong to the signed case. Without the range check the narrowing
  // below would read 65578 as 42 (65578 - 65536) and accept a kind the event does not state.
  if (kind->is_number_unsigned() ? kind->get<uint64_t>() > UINT16_MAX
                                 : kind->get<int64_t>() < 0 || kind->get<int64_t>() > UINT16_MAX) {
    return false;
  }
  std::vector<std::vector<std::string>> tag_list;
  for (const Json& tag : *tags) {
    if (!tag.is_array()) return false;
    auto& strings = tag_list.emplace_back();
    for (const Json& s : tag) {
      if (!s.is_string()) return false;
      strings.push_back(s.get<std::string>());
    }
  }

  std::string tags_text;
  StringWriter tags_writer(tags_text);
  std::string content_text;
  StringWriter content_writer(content_text);
  if (!write_tags(tags_writer, tag_list) ||
      !json_escape_full(content_writer, content->get_ref<const std::string&>())) {
    return false;
  }
  std::string preimage;
  StringWriter preimage_writer(preimage);
  (void)event_serialize_for_id(preimage_writer, hex_encode(pubkey.bytes),
                               created_at->get<int64_t>(), kind->get<uint16_t>(), tags_text,
                               content_text);
  if (preimage.size() > preimage_capacity) return false;
  // Both halves are needed. The signature covers only the id, so without the hash comparison a
  // genuine id and signature could stand beside altered fields. The cheaper hash runs first and
  // spares the signature check on a mismatch.
  return sha256(preimage) == id && ed25519_verify_strict(pubkey, id, sig);
}

}  // namespace vmr
