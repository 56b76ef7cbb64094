// Standard base64 (RFC 4648 alphabet, "=" padding): account data in JSON-RPC replies and
// serialized transactions in JSON-RPC requests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vmr {

std::string base64_encode(std::span<const uint8_t> bytes);

// Accepts only padded text whose length is a multiple of 4: "=" only as the last one or two
// characters. Bits beyond the last byte are ignored. Error: InvalidBase64.
Result<std::vector<uint8_t>> base64_decode(std::string_view text);

// The number of bytes `text` decodes to, judged from its length and padding alone (InvalidBase64
// when the length is not a multiple of 4); the characters are checked by base64_decode_into.
Result<size_t> base64_decoded_size(std::string_view text);

// Decodes `text` into `out`, which must hold exactly base64_decoded_size(text) bytes (else
// InvalidArgument). Same rules and error as base64_decode; on an error `out` holds garbage.
Result<void> base64_decode_into(std::string_view text, std::span<uint8_t> out);

}  // namespace vmr
