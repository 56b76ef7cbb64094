#include "trading/pump/feed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/captured_stderr.hpp"
#include "support/service_stand_in.hpp"

namespace vmr {
namespace {

using testing::CapturedStderr;
using testing::ScriptedReply;
using testing::ServiceStandIn;

// 44 characters is the longest base58 text a 32-byte key can have, so joining these gives the
// worst case for length.
std::string key44(char c) { return std::string(44, c); }

// Nothing is escaped, so the texts must hold no quotes or backslashes. The comma goes before each
// text but the first: {"A","B"} gives ["A","B"], and an empty vector gives [].
std::string quoted_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? ",\"" : "\"") + texts[i] + "\"";
  return out + "]";
}

TEST(PumpFeeTuple, BodiesAsTheServiceWritesThem) {
  std::vector<std::string> eleven;
  for (char c = 'a'; c < 'a' + 11; ++c) eleven.push_back(key44(c));
  std::string five = eleven[0];
  // Five keys and four commas take 5 * 44 + 4 = 224 bytes. A sixth would add 45 and reach 269,
  // past the 254 allowed, and a key is dropped whole rather than cut.
  for (size_t i = 1; i < 5; ++i) five += "," + eleven[i];
  struct Case {
    const char* name;
    std::string body;
    bool sell;
    PumpFeeTuple want;
  };
  // Members left out of a `want` keep the defaults of PumpFeeTuple, so a row also checks that the
  // fields it does not name stay unset. The last row relies on this: its body is full of sell data
  // and nothing of it may come through.
  const std::vector<Case> cases = {
      {"an empty recipient list falls back to the single recipient",
       R"({"ok":true,"creatorVault":"CV","feePda16": "P16","feePda17":"","feeRecipients":[],)"
       R"("feeRecipient":"ONE"})",
       false,
       {.creator_vault = "CV", .fee_pda16 = "P16", .fee_recipients = "ONE"}},
      {"eleven recipients of 44 join to five (the sixth would pass 254 bytes)",
       R"({"ok":true,"feeRecipients": )" + quoted_list(eleven) + "}",
       false,
       {.fee_recipients = five}},
      {"a value over 64 bytes and empty strings are absent",
       R"({"ok":true,"creatorVault":")" + std::string(65, 'x') + R"(","feeRecipients":["","B"]})",
       false,
       {.fee_recipients = "B"}},
      {"the sell vector: accounts in order, their flags, the seller",
       R"({"ok":true,"seller":"S","sellAccounts":["A1","","A3",")" + std::string(46, 'x') +
           R"("],"sellWritable":[true,false,true]})",
       true,
       {.seller = "S", .sell_accounts = {"A1", "A3"}, .sell_writable = {true, false}}},
      {"three accounts, three flags: w, r, w",
       R"({"ok":true,"seller":"S","sellAccounts":["A","B","C"],"sellWritable":[true,false,true]})",
       true,
       {.seller = "S", .sell_accounts = {"A", "B", "C"}, .sell_writable = {true, false, true}}},
      {"white space after colons and commas, members in another order",
       "{ \"feePda17\" : \"P17\" ,\n \"creatorVault\": \"CV\", \"ok\": true,\n"
       "  \"feeRecipients\": [ \"A\", \"B\" ] }",
       false,
       {.creator_vault = "CV", .fee_pda17 = "P17", .fee_recipients = "A,B"}},
      {"the sell vector written with spaces, its flags before its accounts",
       R"({"sellWritable": [ false , true ], "ok": true, "sellAccounts": [ "A", "B" ],)"
       R"( "seller": "S"})",
       true,
       {.seller = "S", .sell_accounts = {"A", "B"}, .sell_writable = {false, true}}},
      {"the buy variant ignores the sell vector",
       R"({"ok":true,"seller":"S","sellAccounts":["A"],"sellWritable":[true]})",
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tuple = parse_fee_tuple(c.body, c.sell);
    // The lines below dereference the result, so a failed parse has to end the test here.
    ASSERT_TRUE(tuple.has_value());
    EXPECT_EQ(tuple->creator_vault, c.want.creator_vault);
    EXPECT_EQ(tuple->fee_pda16, c.want.fee_pda16);
    EXPECT_EQ(tuple->fee_pda17, c.want.fee_pda17);
    EXPECT_EQ(tuple->fee_recipients, c.want.fee_recipients);
    EXPECT_EQ(tuple->seller, c.want.seller);
    EXPECT_EQ(tuple->sell_accounts, c.want.sell_accounts);
    EXPECT_EQ(tuple->sell_writable, c.want.sell_writable);
  }
}

// The JSON escapes are decoded first and the resulting control bytes are then printed as '?'. An
// escaped newline in the service's text therefore cannot start a second line on the terminal, and
// an escape sequence loses its lead byte.
TEST(PumpFeeTuple, NotOkSaysWhyWithItsControlBytesReplaced) {
  struct Case {
    std::string body;
    std::string line;
  };
  // A body that is not ok but has a readable `error` prints that text, and one without it prints
  // "not ok". An `ok` nested in another object or quoted inside a string does not count as the
  // top-level member.
  for (const Case& c : std::vector<Case>{
           {R"({"ok":false,"error":"no curve\u001b[2J"})", "tuple endpoint: no curve?[2J\n"},
           {R"({"ok":false,"error":"no curve\ntuple: cv=x"})",
            "tuple endpoint: no curve?tuple: cv=x\n"},
           {R"({"error": "rate limited", "ok": false})", "tuple endpoint: rate limited\n"},
           // Only the boolean true is ok.
           {R"({"ok":"true"})", "tuple endpoint: not ok\n"},
           {R"({"ok":1,"error":"one"})", "tuple endpoint: one\n"},
           {R"({"data":{"ok":true}})", "tuple endpoint: not ok\n"},
           {R"({"error":"said \"ok\":true"})", "tuple endpoint: said \"ok\":true\n"},
           // A control byte raw inside a string is no JSON.
           {R"({"ok":true,"error":"bad)"
            "\x1b"
            R"([2J"})",
            "tuple endpoint: not ok\n"},
           {"<html>", "tuple endpoint: not ok\n"},
       }) {
    // Built anew for each row, so the text compared holds the output of one parse.
    CapturedStderr err;
    EXPECT_EQ(parse_fee_tuple(c.body, false).error(), Error::TupleNotOk);
    EXPECT_EQ(err.text, c.line);
  }
}

class PumpService : public ::testing::Test {
 protected:
  // The outage state outlives a test object. Resetting before protects this test from earlier
  // ones, and resetting after protects those that follow.
  void SetUp() override { reset_pump_feed_blind_for_testing(); }
  void TearDown() override { reset_pump_feed_blind_for_testing(); }
  ServiceStandIn& service_ = ServiceStandIn::instance();
  // Must stay declared after `service_`: members are initialised in declaration order, and this
  // one reads the service's address.
  Settings settings_ = Settings().set(Setting::ServiceUrl, service_.url());
};

TEST_F(PumpService, TupleRequestNamesTheMintAndTheSellVariant) {
  // The first body gives just the single recipient, so the fallback of the parser is exercised
  // through the fetch as well.
  service_.script({{.path = "/pumpfun/tuple", .body = R"({"ok":true,"feeRecipient":"F"})"},
                   {.path = "/pumpfun/tuple", .body = R"({"ok":true})"}});
  EXPECT_EQ(pump_fetch_fee_tuple(settings_, "MINT", false)->fee_recipients, "F");
  EXPECT_TRUE(pump_fetch_fee_tuple(settings_, "MINT", true).has_value());
  const auto requests = service_.requests();
  // Checked before the indexing below. The buy request leaves `sell` out altogether instead of
  // sending sell=0.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/pumpfun/tuple?mint=MINT");
  EXPECT_EQ(requests[1].path, "/pumpfun/tuple?mint=MINT&sell=1");

  // Nothing listening: a silent failure.
  settings_.set(Setting::ServiceUrl, "http://127.0.0.1:9");
  // Captured to show that a failed connection prints nothing here; the caller learns of it through
  // the error alone, while a failed feed fetch announces itself.
  CapturedStderr err;
  EXPECT_EQ(pump_fetch_fee_tuple(settings_, "MINT", false).error(), Error::TupleFetchFailed);
  EXPECT_EQ(err.text, "");
}

// One line announces an outage, one its end, however many fetches fail in between.
TEST_F(PumpService, FeedOutageIsAnnouncedOnceAndItsEndOnce) {
  // The 500 reply serves two fetches, so the outage lasts longer than the fetch that announces it.
  service_.script({{.path = "/pumpfun?limit=60", .status = 500, .body = "down", .count = 2},
                   {.path = "/pumpfun?limit=60", .body = "[1]"},
                   {.path = "/pumpfun?limit=60", .drop = true},
                   {.path = "/pumpfun?limit=60", .body = "[2]"}});
  CapturedStderr err;
  EXPECT_EQ(pump_fetch_feed(settings_).error(), Error::FeedFetchFailed);
  EXPECT_EQ(pump_fetch_feed(settings_).error(), Error::FeedFetchFailed);
  EXPECT_EQ(pump_fetch_feed(settings_).value(), "[1]");
  EXPECT_EQ(pump_fetch_feed(settings_).error(), Error::FeedFetchFailed);
  EXPECT_EQ(pump_fetch_feed(settings_).value(), "[2]");
  // Five fetches make four lines. The second 500 is silent because the outage is already known,
  // and the recovery arms the announcement again, so the dropped connection gets its own line.
  // That one names no status since no reply arrived.
  EXPECT_EQ(err.text,
            "pumpfun feed: HTTP 500 — the scanner is BLIND, not idle\n"
            "pumpfun feed: recovered (HTTP 200)\n"
            "pumpfun feed: no HTTP status from curl — the scanner is BLIND, not idle\n"
            "pumpfun feed: recovered (HTTP 200)\n");
}

// A service that never answers costs the feed's whole time-out and is an outage (waited out
// here with a time-out of 1 s rather than the feed's 15).
TEST_F(PumpService, AStalledFeedIsAnOutage) {
  service_.script(
      {{.path = "/pumpfun?limit=60", .stall = true}, {.path = "/pumpfun?limit=60", .body = "[]"}});
  CapturedStderr err;
  // The second argument is the time-out in milliseconds; the call after it goes back to the
  // default.
  EXPECT_EQ(pump_fetch_feed(settings_, 1'000).error(), Error::FeedFetchFailed);
  // An empty list is still a good reply and ends the outage.
  EXPECT_EQ(pump_fetch_feed(settings_).value(), "[]");
  EXPECT_EQ(err.text,
            "pumpfun feed: no HTTP status from curl — the scanner is BLIND, not idle\n"
            "pumpfun feed: recovered (HTTP 200)\n");
}

TEST(PumpFeedScan, ItemsInBodyOrder) {
  // Keys of 44 and 45 characters come out of the scan, while those of 42 and 46 do not. The two
  // items with the 43-character key stay out as well: one is marked complete and the other has no
  // reserves.
  const std::string a = std::string(44, 'A'), b = std::string(43, 'B'), c = std::string(45, 'C');
  // The array is never closed, so the scan has to work item by item without needing a whole
  // document.
  const std::string body = R"([{"mint":")" + std::string(42, 'x') +
                           R"(","real_sol_reserves":1},)"  // too short
                           R"({"mint":")" +
                           a +
                           R"(","real_sol_reserves":2500000000,"progress_pct":"12.5"},)"
                           R"({"mint":")" +
                           std::string(46, 'y') +
                           R"(","real_sol_reserves":1},)"  // too long
                           R"({"mint":")" +
                           b +
                           R"(","complete":true,"real_sol_reserves":9},)"
                           R"({"mint":")" +
                           b +
                           R"(","progress_pct":3},)"  // no reserves
                           R"({"mint":")" +
                           c + R"(","real_sol_reserves": 1e9})";
  PumpFeedScan scan(body);
  auto first = scan.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->mint, a);
  // Reserves are in lamports and liquidity in SOL: 2,500,000,000 / 1e9 = 2.5. The progress is read
  // although it is written as a string.
  EXPECT_DOUBLE_EQ(first->liquidity, 2.5);
  EXPECT_DOUBLE_EQ(first->progress, 12.5);
  auto second = scan.next();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->mint, c);
  EXPECT_DOUBLE_EQ(second->liquidity, 1.0);
  // A missing progress reads as 0 and does not drop the item, unlike missing reserves.
  EXPECT_DOUBLE_EQ(second->progress, 0.0);
  EXPECT_FALSE(scan.next().has_value());
}

TEST(PumpRunnerTable, MomentumIsSolPerMinuteBetweenReadings) {
  PumpRunnerTable table;
  const std::string mint(44, 'M');
  // A first reading has nothing to be compared with, so there is no momentum yet.
  EXPECT_FALSE(table.update({.mint = mint, .liquidity = 10}, 1'000).has_value());
  // Liquidity rises by 2 SOL in 30 seconds, which is 4 SOL a minute.
  auto m = table.update({.mint = mint, .liquidity = 12}, 1'030);
  ASSERT_TRUE(m.has_value());
  EXPECT_DOUBLE_EQ(m->now, 4.0);
  EXPECT_DOUBLE_EQ(m->previous, 0.0);
  m = table.update({.mint = mint, .liquidity = 20}, 1'030);  // the same second
  ASSERT_TRUE(m.has_value());
  // No time has passed, so the rate is 0 instead of a division by zero, and the 4.0 from before
  // moves to `previous`.
  EXPECT_DOUBLE_EQ(m->now, 0.0);
  EXPECT_DOUBLE_EQ(m->previous, 4.0);

  // A full table ignores new mints.
  for (size_t i = table.size(); i < kPumpRunnerTableMax; ++i) {
    table.update({.mint = std::to_string(i), .liquidity = 1}, 0);
  }
  table.update({.mint = "late", .liquidity = 1}, 0);
  EXPECT_EQ(table.size(), kPumpRunnerTableMax);
  EXPECT_EQ(table.find("late"), nullptr);
}

TEST(PumpTextRoutines, FieldsAndNumbers) {
  // The string routine takes the bare member name, while the number routine takes the name with
  // its quotes and colon.
  EXPECT_EQ(json_string_field(R"({"k" : "v"})", "k"), "v");
  // A value that is no string gives the same empty text as an empty string, so callers cannot tell
  // the two apart.
  EXPECT_EQ(json_string_field(R"({"k":5})", "k"), "");
  EXPECT_EQ(json_string_field(R"({"k":""})", "k"), "");
  EXPECT_EQ(json_number_field(R"({"n":"12.5"})", "\"n\":"), 12.5);
  // The number ends at the comma; the object need not be closed.
  EXPECT_EQ(json_number_field(R"({"n": -3e2,)", "\"n\":"), -300.0);
  EXPECT_EQ(json_number_field(R"({"n":x})", "\"n\":"), std::nullopt);
  // Text that starts like a number but does not form one gives nothing, not the leading 1.
  EXPECT_EQ(json_number_field(R"({"n":1-2})", "\"n\":"), std::nullopt);
  EXPECT_EQ(format_f64_alloc(0.008), "0.008");
  // A whole number is written without a decimal point.
  EXPECT_EQ(format_f64_alloc(12.0), "12");
  EXPECT_EQ(format_f64_alloc(-1.5), "-1.5");
}

}  // namespace
}  // namespace vmr
