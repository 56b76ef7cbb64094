// `vmr b58decode <address>`: the 32 raw bytes of a base58 address on standard output, for scripts.
#include <cerrno>
#include <string_view>

#include "core/base58.hpp"
#include "core/commands/commands.hpp"
#include "core/output.hpp"

namespace vmr {
namespace {

constexpr std::string_view kB58decodeUsage =
    "usage: vmr b58decode <base58-address>   (writes 32 raw bytes to stdout)\n";

}  // namespace

CommandResult run_b58decode_command(const Context&, Args args) {
  // Help is recognised only as the sole argument; with a second word the call falls to the count
  // check and fails.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    stderr_write(kB58decodeUsage);
    return {};
  }
  if (args.size() != 1) {
    stderr_write(kB58decodeUsage);
    return fail(Error::InvalidArgument);
  }
  auto key = pubkey_from_base58(args[0]);
  if (!key) {
    eprint("b58decode: not a valid 32-byte base58 address: {}\n", error_name(key.error()));
    return fail(key.error());
  }
  // The view carries an explicit length because a key may contain zero bytes, where a C string
  // would end.
  const std::string_view raw(reinterpret_cast<const char*>(key->bytes.data()), key->bytes.size());
  // errno is read straight after the failed write, before another call can change it.
  if (!stdout_write(raw)) return fail(error_from_errno(errno));
  return {};
}

}  // namespace vmr
