// The embedded `landing` WebAssembly module, loaded in Node's WebAssembly runtime and driven as a
// page would drive it: its interface (no imports, exactly its exports, memory size) and the exact
// HTML it writes for a fixture set of pool accounts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/base58.hpp"
#include "core/known_tokens.hpp"
#include "core/process.hpp"
#include "site/assets.hpp"
#include "support/vmr_process.hpp"

namespace vmr {
namespace {

using nlohmann::json;

constexpr uint64_t kMaxU64 = UINT64_MAX;

// One pool account as the chain holds it, laid out field by field at its byte offsets.
struct PoolFixture {
  std::string address;
  Pubkey mint0;
  Pubkey mint1;
  // The type column follows from this value: in the expected rows 2 and 100 read "stable", while 0
  // and 1 read "volatile".
  uint64_t amp = 0;
  uint64_t fee_bps = 0;
  uint64_t balance0 = 0;
  uint64_t balance1 = 0;
  // Not limited to 0 and 1: the fixtures use 3 as well, and that row must also read "paused".
  uint8_t paused = 0;
  // Summed over the pools modulo 2^64. 1,500,000 + 2 + 18,446,744,073,708,051,621 is 2^64 + 7, so
  // the stats must show 7.
  uint64_t trade_count = 0;
  size_t data_len = 1024;
};

// A text that does not decode records a failure but does not stop the test; the zero key returned
// then only lets the remaining checks run.
Pubkey mint(std::string_view text) {
  auto k = pubkey_from_base58(text);
  EXPECT_TRUE(k.has_value()) << text;
  return k.value_or(Pubkey{});
}

// Writes v least significant byte first, so 0x0102 becomes 02 01 followed by six zero bytes. There
// is no bounds check: the caller must make sure that off + 8 fits in d.
void set_u64(std::vector<uint8_t>& d, size_t off, uint64_t v) {
  for (size_t i = 0; i < 8; ++i) d[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

json pool_json(const PoolFixture& p) {
  std::vector<uint8_t> d(p.data_len, 0);
  // 384 is the end of the last field, the eight bytes at 376, so a shorter buffer stays all zero
  // instead of being written past its end. The 1000-byte fixture passes this guard and carries
  // proper fields, which leaves its length as the only reason for the module to ignore it.
  if (p.data_len >= 384) {
    std::copy(p.mint0.bytes.begin(), p.mint0.bytes.end(), d.begin() + 40);
    std::copy(p.mint1.bytes.begin(), p.mint1.bytes.end(), d.begin() + 72);
    set_u64(d, 200, p.amp);
    set_u64(d, 240, p.fee_bps);
    set_u64(d, 256, p.balance0);
    set_u64(d, 264, p.balance1);
    d[312] = p.paused;
    set_u64(d, 376, p.trade_count);
  }
  std::string hex;
  // JSON has no byte type, so the account travels as two hex digits per byte: 1024 bytes make 2048
  // characters.
  for (uint8_t b : d) hex += fmt::format("{:02x}", b);
  return {{"address", p.address}, {"data", hex}, {"length", p.data_len}};
}

// Both arguments are finished text. The other two figures are the same in every scenario, whatever
// the pools hold.
std::string stats_html(std::string_view pools, std::string_view trades) {
  auto figure = [](std::string_view v, std::string_view l) {
    return fmt::format(R"(<div class="si"><div class="sv">{}</div><div class="sl">{}</div></div>)",
                       v, l);
  };
  return R"(<div class="sg">)" + figure(pools, "POOLS") + figure(trades, "TRADES") +
         figure("35/35", "AUDITS RESOLVED") + figure("0.30%", "DEFAULT FEE") + "</div>";
}

const std::string kTableHead =
    "<table><thead><tr><th>POOL</th><th>TYPE</th><th>TOKEN 0</th><th>BALANCE 0</th><th>TOKEN "
    "1</th><th>BALANCE 1</th><th>FEE</th><th>AMP</th><th>STATUS</th></tr></thead><tbody>";
const std::string kTableTail = "</tbody></table>";

// Cells are inserted as given, in the order of the header's columns. Nothing is shortened or
// escaped here, so callers pass the text as the module should write it, "&lt;b&gt;" for instance;
// only " bps" is added, after the fee.
std::string row(std::string_view addr, std::string_view type, std::string_view sym0,
                std::string_view bal0, std::string_view sym1, std::string_view bal1,
                std::string_view fee, std::string_view amp, std::string_view status) {
  return fmt::format(
      R"(<tr><td class="addr">{}</td><td>{}</td><td>{}</td><td class="num">{}</td><td>{}</td>)"
      R"(<td class="num">{}</td><td class="num">{} bps</td><td class="num">{}</td><td>{}</td></tr>)",
      addr, type, sym0, bal0, sym1, bal1, fee, amp, status);
}

// Runs the module under Node over the scenarios; the parsed report of the driver script.
json run_module(const json& scenarios) {
  std::string dir = testing::make_temp_dir();
  std::string wasm_path = dir + "/landing.wasm";
  auto bytes = site::landing_wasm();
  // The stream is a temporary, so it is flushed and closed at the end of this statement. Node is
  // started later and therefore reads a complete file; a named stream still open at that point
  // could leave the tail of the module unwritten.
  std::ofstream(wasm_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::string input = json{{"scenarios", scenarios}}.dump();
  ChildOptions opt;
  opt.stdin_data = input;
  std::vector<std::string> argv{
      "node", std::string(VMR_SOURCE_DIR) + "/tests/site/landing_module.mjs", wasm_path};
  auto r = run_child(argv, opt);
  EXPECT_TRUE(r.has_value());
  // Returns a null value, which the caller's is_object check turns into a clean stop.
  if (!r) return {};
  EXPECT_TRUE(r->exited_ok()) << r->err;
  // With exceptions switched off, output that is not JSON gives a discarded value instead of a
  // throw, and that fails the caller's is_object check as well.
  return json::parse(r->out, nullptr, false);
}

TEST(LandingModule, InterfaceAndHtmlForFixturePools) {
  // The module's token table holds the mints of the known-token table (RNDR is its RENDER row);
  // taking them from there catches a mint mistyped in the module.
  auto known = [](std::string_view symbol) {
    auto t = find_known_token_by_symbol(symbol);
    EXPECT_TRUE(t.has_value()) << symbol;
    return mint(t ? t->mint : std::string_view());
  };
  const Pubkey sol = known("SOL");
  const Pubkey usdc = known("USDC");
  const Pubkey usdt = known("USDT");
  const Pubkey msol = known("mSOL");
  const Pubkey stsol = known("stSOL");
  const Pubkey bonk = known("BONK");
  const Pubkey jup = known("JUP");
  const Pubkey wif = known("WIF");
  const Pubkey rndr = known("RENDER");
  const Pubkey pyth = known("PYTH");
  const Pubkey bsol = known("bSOL");
  // JTO has no row in the known-token table: its mainnet mint is pinned here.
  const Pubkey jto = mint("jtojtomepa8beP8AuQc6eXt5FriJwfFMwQx2v2f9mCL");
  // Bytes 1 to 32 form a key that the module has no symbol for. It must then show the first three
  // and last three characters of the base58 text with ".." between them, which is what
  // unknown_symbol holds.
  Pubkey unknown;
  for (size_t i = 0; i < 32; ++i) unknown.bytes[i] = static_cast<uint8_t>(i + 1);
  std::array<char, kPubkeyBase58Max> buf;
  const std::string t(pubkey_to_base58(unknown, buf));
  const std::string unknown_symbol = t.substr(0, 3) + ".." + t.substr(t.size() - 3);
  // 47 characters and a terminator fill the 48-byte key buffer. The fixture appends Zs to this,
  // yet its row must read "aaaa..aaaa": the address is cut to 47 characters before it is
  // shortened, otherwise it would end in "ZZZZ".
  const std::string long_address(47, 'a');

  // Trade counts that wrap past the largest u64 to a total of 7.
  const std::vector<PoolFixture> pools = {
      {"7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU", sol, usdc, 100, 4, 1'234'567'890'123, 10'000,
       1, 1'500'000},
      {"ABCDEFGHIJK", unknown, rndr, 1, 30, 5, 123'456'789'012, 0, 2},
      {"short-account", sol, usdc, 5, 5, 5, 5, 0, 0, 1000},  // too short: ignored
      {"", jto, bonk, 0, 0, kMaxU64, kMaxU64, 0, 18'446'744'073'708'051'621ULL},
      {"ABCDEFGHIJKL", usdt, msol, 2, 1, 1'000'000, 987, 0, 0},
      {"<b>&x", stsol, jup, 0, 0, 1'000'000'000, 0, 3, 0, 2048},
      {long_address + "ZZZZZZZZZZZZZ", wif, pyth, 0, 0, 999'999, 1'999'999, 0, 0},
      {"QRS", bsol, unknown, 0, 0, 10'000'000, 1'000'000'000, 0, 0},
  };
  json fixture = json::array();
  for (const auto& p : pools) fixture.push_back(pool_json(p));
  json full = json::array();
  // One pool more than the 64 the module keeps. Each has a trade count of 1, so a total of 64
  // trades shows that the ignored pool is left out of the sum too.
  for (int i = 0; i < 65; ++i) {
    full.push_back(pool_json({fmt::format("pool{}", i), sol, usdc, 0, 0, 0, 0, 0, 1}));
  }
  json report = run_module(
      json::array({{{"pools", json::array()}}, {{"pools", fixture}}, {{"pools", full}}}));
  ASSERT_TRUE(report.is_object());

  EXPECT_EQ(report["imports"], json::array());
  // A set makes the order of the exports irrelevant, while comparing it whole still rejects an
  // extra export as well as a missing one.
  std::set<std::string> exports;
  for (const auto& e : report["exports"]) {
    exports.insert(e["name"].get<std::string>());
    EXPECT_EQ(e["kind"], e["name"] == "memory" ? "memory" : "function") << e.dump();
  }
  EXPECT_EQ(exports,
            (std::set<std::string>{"memory", "get_input", "get_pk_buf", "get_output", "reset",
                                   "add_pool", "render_stats", "render_table", "get_pool_count"}));
  const uint64_t memory = report["memoryBytes"];
  // 65536 bytes is one WebAssembly page, so the module must start with at least 18 pages, or
  // 1,179,648 bytes.
  EXPECT_GE(memory, 18u * 65536u);
  struct Span {
    uint64_t at, size;
  };
  const std::vector<Span> spans = {{report["buffers"]["input"], 2048},
                                   {report["buffers"]["pk"], 48},
                                   {report["buffers"]["output"], 65536}};
  for (size_t i = 0; i < spans.size(); ++i) {
    EXPECT_LE(spans[i].at + spans[i].size, memory);
    for (size_t j = i + 1; j < spans.size(); ++j) {
      // Two ranges are disjoint when either ends at or before the start of the other. An overlap
      // would let writing one buffer, say the output, spoil another that is still in use.
      EXPECT_TRUE(spans[i].at + spans[i].size <= spans[j].at ||
                  spans[j].at + spans[j].size <= spans[i].at)
          << i << " overlaps " << j;
    }
  }

  struct Expected {
    int count;
    std::string stats;
    std::string table;  // empty: checked separately
  };
  // Balances are cut, not rounded, to two places: 999,999 at 6 decimals is 0.99. An unknown mint
  // is shown with 9 decimals, so 1,000,000,000 reads 1.00. Addresses of 11 characters stay whole,
  // while 12 become the first four, "..", and the last four.
  const std::vector<Expected> expected = {
      {0, stats_html("0", "0"), R"(<div class="empty">No pools found on devnet</div>)"},
      {7, stats_html("7", "7"),
       kTableHead +
           row("7xKX..gAsU", "stable", "SOL", "1,234.56", "USDC", "0.01", "4", "100", "paused") +
           row("ABCDEFGHIJK", "volatile", unknown_symbol, "0.00", "RNDR", "1,234.56", "30", "1",
               "active") +
           row("", "volatile", "JTO", "18,446,744,073.70", "BONK", "184,467,440,737,095.51", "0",
               "0", "active") +
           row("ABCD..IJKL", "stable", "USDT", "1.00", "mSOL", "0.00", "1", "2", "active") +
           row("&lt;b&gt;&amp;x", "volatile", "stSOL", "1.00", "JUP", "0.00", "0", "0", "paused") +
           row("aaaa..aaaa", "volatile", "WIF", "0.99", "PYTH", "1.99", "0", "0", "active") +
           row("QRS", "volatile", "bSOL", "0.01", unknown_symbol, "1.00", "0", "0", "active") +
           kTableTail},
      {64, stats_html("64", "64"), ""},
  };
  // Results are matched to expectations by position, so the counts must agree before the loop
  // indexes into them.
  ASSERT_EQ(report["results"].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(fmt::format("scenario {}", i));
    const json& got = report["results"][i];
    EXPECT_EQ(got["count"], expected[i].count);
    EXPECT_EQ(got["stats"]["text"], expected[i].stats);
    // The reported length does not count the terminator, which is checked separately.
    EXPECT_EQ(got["stats"]["len"], expected[i].stats.size());
    EXPECT_TRUE(got["stats"]["terminated"].get<bool>());
    EXPECT_TRUE(got["table"]["terminated"].get<bool>());
    if (!expected[i].table.empty()) {
      EXPECT_EQ(got["table"]["text"], expected[i].table);
    }
  }
  // The 65th pool is ignored: 64 rows after the header row, the last one pool63.
  const std::string full_table = report["results"][2]["table"]["text"];
  size_t rows = 0;
  // The header has a "<tr>" of its own, so 64 pools give 65 matches.
  for (size_t at = full_table.find("<tr>"); at != std::string::npos;
       at = full_table.find("<tr>", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, 65u);
  // The angle brackets make the name match a whole cell. It has fewer than 12 characters, so the
  // module writes it unshortened.
  EXPECT_NE(full_table.find(">pool63<"), std::string::npos);
  EXPECT_EQ(full_table.find(">pool64<"), std::string::npos);
}

}  // namespace
}  // namespace vmr
