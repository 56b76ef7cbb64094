// The protocol's configuration account (the program address of "pconfig"): the four keys that
// commit-reveal farming reads, at 8, 40, 72 and 104. The program owns the rest of its at least
// 168 bytes.
#pragma once

#include <cstddef>
#include <span>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/pda.hpp"
#include "protocol/vpool/addresses.hpp"

namespace vmr {

inline constexpr size_t kProtocolConfigMinSize = 168;

// The configuration's keys, in their order on chain and in the update instruction.
struct ProtocolConfigKeys {
  Pubkey idl_bags;  // a token mint
  Pubkey idl_pump;
  Pubkey idl_pool;  // an account
  Pubkey idl_lp;    // a token mint
  friend bool operator==(const ProtocolConfigKeys&, const ProtocolConfigKeys&) = default;
};

// Errors: InvalidDataSize below 168 bytes. No magic is checked: the account has none that this
// client knows.
Result<ProtocolConfigKeys> parse_protocol_config(std::span<const uint8_t> data);

}  // namespace vmr
