// What the pool transaction tools share around their own checks: the dry-run switch read with the
// signer, the minimum and list arguments they read strictly, and the one-instruction send.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instruction.hpp"
#include "core/signer.hpp"
#include "mcp/tool_args.hpp"

namespace vmr::mcp {

// The signer of one call and whether the call only simulates.
struct ToolSigner {
  Signer signer;
  bool dry_run = false;
};

// Reads "dry_run" (a value other than a JSON boolean is refused with format_not_boolean, so a
// call is never sent or simulated on a guess) and loads the key pair of the call; on failure the
// reply text, `keypair_failed` when the key pair does not load.
std::expected<ToolSigner, std::string> load_tool_signer(const Json* arguments,
                                                        std::string_view keypair_failed);

// Sends `ix` with the tool send options, the call's signer as fee payer and only signer, and
// replies the outcome text.
McpToolOutput send_tool_instruction(const McpEndpoint& endpoint, const Instruction& ix,
                                    const ToolSigner& signer);

// An optional minimum (of output, LP tokens, a withdrawn token): absent when the call does not
// name it; a non-negative JSON integer is its value. A negative value is refused with
// "<name> must be non-negative.", any other kind (text, a fraction) with "<name> must be a
// non-negative integer.", rather than read as 0, which would drop the protection asked for.
std::expected<std::optional<uint64_t>, std::string> read_tool_minimum(const Json* arguments,
                                                                      std::string_view name);

// A list argument: comma-separated text (items trimmed of spaces; empty items kept) or a JSON
// array (strings as they are, non-negative integers in decimal, anything else as its JSON text,
// which no item reader accepts).
struct ToolListArg {
  enum class Kind : uint8_t { Absent, WrongKind, Read };
  Kind kind = Kind::Absent;
  std::vector<std::string> items;
};
ToolListArg read_tool_list_arg(const Json* arguments, std::string_view name);

}  // namespace vmr::mcp
