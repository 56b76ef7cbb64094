#include "core/keypair_file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/output.hpp"
#include "core/regular_file.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

constexpr size_t kSecretKeyBytes = 64;

// Wipes a buffer when it goes out of scope, on every path.
template <class T>
class WipeOnExit {
 public:
  explicit WipeOnExit(T& data) : data_(data) {}
  ~WipeOnExit() { secure_wipe(data_.data(), sizeof(data_)); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  T& data_;
};

// The array's elements as parsed: the first 64 values (the rest are only counted).
struct ParsedArray {
  std::array<uint64_t, kSecretKeyBytes> values{};
  size_t count = 0;
};

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A strict reader for `[ n, n, ... ]` where each n is a JSON integer without sign, fraction or
// exponent that fits 64 bits. Returns false on anything else.
bool parse_u64_array(std::string_view text, ParsedArray& out) {
  size_t i = 0;
  auto skip_ws = [&] {
    while (i < text.size() && is_ws(text[i])) ++i;
  };
  skip_ws();
  if (i >= text.size() || text[i] != '[') return false;
  ++i;
  skip_ws();
  if (i < text.size() && text[i] == ']') {
    ++i;
  } else {
    while (true) {
      skip_ws();
      if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
      // JSON forbids leading zeros ("01").
      if (text[i] == '0' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
        return false;
      }
      uint64_t value = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, digit, &value)) {
          return false;
        }
        ++i;
      }
      if (out.count < out.values.size()) out.values[out.count] = value;
      ++out.count;
      skip_ws();
      if (i >= text.size()) return false;
      if (text[i] == ']') {
        ++i;
        break;
      }
      if (text[i] != ',') return false;  // also refuses ".", "e" and every other character
      ++i;
    }
  }
  skip_ws();
  return i == text.size();
}

}  // namespace

std::expected<size_t, KeyFileFailure> read_key_file(std::string_view path, std::span<char> buffer) {
  using Step = KeyFileFailure::Step;
  auto failure = [](Step step, Error e) { return std::unexpected(KeyFileFailure{step, e}); };
  // Pipes, devices and sockets hold no key file and could block or never end; a folder is told
  // apart for the callers that report it as the read's own error.
  auto fd = open_regular_file(std::string(path));
  if (!fd) {
    if (fd.error() == Error::IsDir) return failure(Step::Type, Error::IsDir);
    if (fd.error() == Error::NotRegularFile) return failure(Step::Type, Error::InvalidKeypair);
    return failure(Step::Open, fd.error());
  }
  auto read =
      read_fd_into(fd->get(), std::span(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()));
  if (!read) return failure(Step::Read, read.error());
  return *read;
}

Result<Keypair> load_keypair_file(std::string_view path) {
  // One byte more than the limit tells a file of exactly 4096 bytes from a longer one.
  std::array<char, kKeypairFileMaxBytes + 1> file{};
  WipeOnExit wipe_file(file);
  auto read = read_key_file(path, file);
  if (!read) {
    switch (read.error().step) {
      case KeyFileFailure::Step::Open:
        eprint("Error opening keypair file '{}': error.{}\n", shown_word(path),
               error_name(read.error().error));
        return fail(Error::FileNotFound);
      case KeyFileFailure::Step::Type:
        // A folder keeps the read's own error (IsDir), silently.
        if (read.error().error == Error::IsDir) return fail(Error::IsDir);
        eprint("Error opening keypair file '{}': not a regular file\n", shown_word(path));
        return fail(Error::InvalidKeypair);
      case KeyFileFailure::Step::Read:
        break;
    }
    return fail(read.error().error);
  }
  const size_t len = *read;
  if (len > kKeypairFileMaxBytes) return fail(Error::FileTooBig);
  return keypair_from_file_text(std::string_view(file.data(), len));
}

Result<Keypair> keypair_from_file_text(std::string_view text) {
  ParsedArray parsed;
  WipeOnExit wipe_values(parsed.values);
  if (!parse_u64_array(text, parsed)) return fail(Error::InvalidJsonFormat);
  if (parsed.count != kSecretKeyBytes) return fail(Error::InvalidKeyLength);

  std::array<uint8_t, kSecretKeyBytes> secret{};
  WipeOnExit wipe_secret(secret);
  for (size_t k = 0; k < kSecretKeyBytes; ++k) {
    if (parsed.values[k] > 255) return fail(Error::InvalidByteValue);
    secret[k] = static_cast<uint8_t>(parsed.values[k]);
  }

  auto keypair = keypair_from_seed(std::span<const uint8_t, 32>(secret.data(), 32));
  if (!keypair) return fail(Error::InvalidSecretKey);
  if (!std::equal(keypair->public_key.bytes.begin(), keypair->public_key.bytes.end(),
                  secret.begin() + 32)) {
    return fail(Error::PublicKeyMismatch);
  }
  return keypair;
}

std::optional<std::string> default_keypair_path() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home) + "/.config/solana/id.json";
}

}  // namespace vmr
