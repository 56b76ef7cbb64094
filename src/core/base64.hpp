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

// Accepts only padded text whose length is a multiple of 4. Error: InvalidBase64.
Result<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace vmr
