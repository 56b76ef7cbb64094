// The listing reader on its own: a getProgramAccounts reply of 10,000 pools (the first 272 bytes
// of each, as `pool list` asks for them) read in the pieces a pipe delivers, of two sizes. Run with
// `make bench`.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/program_accounts_reply.hpp"

namespace vmr {
namespace {

constexpr const char* kProgram = "AMMVe1morProgramP1aceho1der11111111111111111";

// A reply shaped as a node writes it: keys in order, no blanks, rentEpoch u64::MAX.
std::string listing_reply(size_t pools, size_t data_size) {
  std::string out = R"({"jsonrpc":"2.0","result":[)";
  std::vector<uint8_t> data(data_size);
  for (size_t i = 0; i < pools; ++i) {
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(i * 31 + k * 7);
    Pubkey address;
    address.bytes.fill(7);
    for (size_t k = 0; k < 4; ++k) address.bytes[28 + k] = static_cast<uint8_t>(i >> (8 * k));
    if (i > 0) out += ',';
    out += R"({"account":{"data":[")" + base64_encode(data) +
           R"(","base64"],"executable":false,"lamports":10000000,"owner":")" + kProgram +
           R"(","rentEpoch":18446744073709551615,"space":1024},"pubkey":")" + to_base58(address) +
           R"("})";
  }
  return out + R"(],"id":1})";
}

struct CountingSink : ProgramAccountSink {
  void restart() override { entries = 0; }
  void entry(const ProgramAccountView& view) override {
    ++entries;
    benchmark::DoNotOptimize(view.data.data());
  }
  size_t entries = 0;
};

void BM_ReadListingInPipePieces(benchmark::State& state) {
  const std::string body = listing_reply(10000, static_cast<size_t>(state.range(0)));
  const Pubkey program = *pubkey_from_base58(kProgram);
  const auto kPiece = static_cast<size_t>(state.range(1));
  CountingSink sink;
  ProgramAccountsReader reader(program, sink);
  for (auto _ : state) {
    reader.reset();
    for (size_t at = 0; at < body.size(); at += kPiece) {
      reader.feed(std::string_view(body).substr(at, kPiece));
    }
    if (!reader.finish() || sink.entries != 10000) state.SkipWithError("the reply did not read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
// Data bytes per account, bytes per piece (curl writes 16 KiB at a time; the reader takes up to
// 256 KiB per read).
BENCHMARK(BM_ReadListingInPipePieces)
    ->Args({272, 16 * 1024})
    ->Args({272, 256 * 1024})
    ->Args({1024, 256 * 1024});

}  // namespace
}  // namespace vmr
