// The getProgramAccounts reply reader: the on-demand reading must give exactly what the tree
// reading gives (entries, skips and errors), for well-formed replies of every shape and for
// damaged ones, and must itself judge the replies a node really sends.
#include "core/program_accounts_reply.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/json_util.hpp"

namespace vmr {
namespace {

const char* kProgram = "AMMVe1morProgramP1aceho1der11111111111111111";
const char* kOther = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
const char* kPool = "8qbHbw2BbbTHBW1sbeqakYXVKRQM8Ne7pLK7m6CVfeR";
const char* kOwner = "GJX655VUPgiScPK4BTK912ijKRWtkQkRvFWskuohFDR4";

Pubkey program() { return *pubkey_from_base58(kProgram); }

// Everything a visit hands over, copied.
struct Seen {
  Pubkey pubkey, owner;
  uint64_t lamports, rent_epoch;
  bool executable;
  std::vector<uint8_t> data;
  size_t index, count;
  friend bool operator==(const Seen&, const Seen&) = default;
};

ProgramAccountVisit collect(std::vector<Seen>& seen) {
  return [&seen](const ProgramAccountView& v) {
    seen.push_back({v.pubkey, v.owner, v.lamports, v.rent_epoch, v.executable,
                    std::vector<uint8_t>(v.data.begin(), v.data.end()), v.index, v.count});
  };
}

struct Outcome {
  Result<void> result;
  std::vector<Seen> seen;
};

Outcome by_tree(const std::string& body) {
  Outcome o;
  o.result = read_program_accounts_tree(body, collect(o.seen));
  return o;
}

Outcome by_reader(std::string body) {
  Outcome o;
  o.result = read_program_accounts_reply(body, program(), collect(o.seen));
  return o;
}

// Whether the on-demand reading judged the body itself.
bool judged_on_demand(std::string body) {
  std::vector<Seen> seen;
  auto r = read_program_accounts_on_demand(body, program(), collect(seen));
  return !r || *r;
}

void expect_same(const std::string& body) {
  SCOPED_TRACE(body);
  const Outcome want = by_tree(body);
  const Outcome got = by_reader(body);
  ASSERT_EQ(got.result.has_value(), want.result.has_value());
  if (!want.result) {
    EXPECT_EQ(error_name(got.result.error()), error_name(want.result.error()));
  }
  EXPECT_EQ(got.seen, want.seen);
}

std::string data_of(std::vector<uint8_t> bytes) { return base64_encode(bytes); }

std::string element(const std::string& pubkey, const std::string& account) {
  return R"({"account":)" + account + R"(,"pubkey":)" + pubkey + "}";
}

std::string account(const std::string& owner, const std::string& lamports, const std::string& data,
                    const std::string& rent_epoch,
                    const std::string& rest = R"(,"executable":false,"space":10)") {
  return R"({"data":)" + data + R"(,"lamports":)" + lamports + R"(,"owner":)" + owner +
         R"(,"rentEpoch":)" + rent_epoch + rest + "}";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string reply(const std::vector<std::string>& elements) {
  std::string out = R"({"jsonrpc":"2.0","result":[)";
  for (size_t i = 0; i < elements.size(); ++i) out += (i ? "," : "") + elements[i];
  return out + R"(],"id":1})";
}

const std::string kData = R"([")" + data_of({'P', 'O', 'O', 'L', 1, 2, 3}) + R"(","base64"])";
const std::string kGood =
    element(quoted(kPool), account(quoted(kProgram), "1000", kData, "18446744073709551615"));

TEST(ProgramAccountsReply, ReadsWhatANodeSends) {
  const std::string body =
      reply({kGood, element(quoted(kOwner), account(quoted(kOther), "7", R"(["","base64"])", "0",
                                                    R"(,"executable":true)"))});
  ASSERT_TRUE(judged_on_demand(body));
  const Outcome got = by_reader(body);
  ASSERT_TRUE(got.result);
  ASSERT_EQ(got.seen.size(), 2u);
  const Seen& first = got.seen[0];
  EXPECT_EQ(first.pubkey, *pubkey_from_base58(kPool));
  EXPECT_EQ(first.owner, program());
  EXPECT_EQ(first.lamports, 1000u);
  EXPECT_EQ(first.rent_epoch, 18446744073709551615ull);
  EXPECT_FALSE(first.executable);
  EXPECT_EQ(first.data, (std::vector<uint8_t>{'P', 'O', 'O', 'L', 1, 2, 3}));
  EXPECT_EQ(first.count, 2u);
  const Seen& second = got.seen[1];
  EXPECT_EQ(second.owner, *pubkey_from_base58(kOther));
  EXPECT_TRUE(second.executable);
  EXPECT_TRUE(second.data.empty());
  EXPECT_EQ(second.index, 1u);
  expect_same(body);
}

TEST(ProgramAccountsReply, AgreesWithTheTreeOnEveryShape) {
  struct Case {
    const char* name;
    std::string body;
    bool on_demand;  // judged without the tree
  };
  const auto with_account = [](const std::string& a) {
    return reply({kGood, element(quoted(kOwner), a), kGood});
  };
  const std::string p = quoted(kProgram);
  const std::vector<Case> cases = {
      {"empty result", reply({}), true},
      {"lamports as text", with_account(account(p, R"("123")", kData, "1")), true},
      {"lamports as odd text", with_account(account(p, R"("+12")", kData, "1")), true},
      {"negative lamports wrap", with_account(account(p, "-1", kData, "-0")), true},
      {"lamports null", with_account(account(p, "null", kData, "[]")), true},
      {"lamports a fraction", with_account(account(p, "1.5", kData, "1")), false},
      {"lamports past u64", with_account(account(p, "18446744073709551616", kData, "1")), false},
      {"executable as text", with_account(account(p, "1", kData, "1", R"(,"executable":"true")")),
       true},
      {"undecodable address", reply({kGood, element(quoted("0OIl"), account(p, "1", kData, "1"))}),
       true},
      {"undecodable owner", with_account(account(quoted("x"), "1", kData, "1")), true},
      {"undecodable data", with_account(account(p, "1", R"(["abc","base64"])", "1")), true},
      {"data with padding in the middle", with_account(account(p, "1", R"(["Zg==Zg==",1])", "1")),
       true},
      {"missing pubkey", reply({kGood, R"({"account":{}})"}), true},
      {"pubkey a number", reply({element("5", account(p, "1", kData, "1"))}), true},
      {"account not an object", reply({element(quoted(kPool), "[1]")}), true},
      {"missing lamports",
       with_account(R"({"data":)" + kData + R"(,"owner":)" + p + R"(,"rentEpoch":1})"), true},
      {"missing rentEpoch",
       with_account(R"({"data":)" + kData + R"(,"owner":)" + p + R"(,"lamports":1})"), true},
      {"owner not a string", with_account(account("{}", "1", kData, "1")), true},
      {"data empty", with_account(account(p, "1", "[]", "1")), true},
      {"data first not a string", with_account(account(p, "1", "[1,\"x\"]", "1")), true},
      {"data a string", with_account(account(p, "1", quoted("AAAA"), "1")), true},
      {"element not an object", reply({kGood, "7"}), true},
      {"result not an array", R"({"result":{"a":1}})", true},
      {"no result", R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"x"},"id":1})", true},
      {"result given twice", R"({"result":5,"result":[)" + kGood + "]}", true},
      {"member given twice", with_account(account(p, "1", kData, "1", R"(,"owner":7)")), true},
      {"error, then a malformed element", reply({"7", "[tru]"}), false},
      {"error, then a fraction", reply({"7", "1.5"}), false},
      {"escaped address",
       reply({element(R"("\u0038qbHbw2BbbTHBW1sbeqakYXVKRQM8Ne7pLK7m6CVfeR")",
                      account(p, "1", kData, "1"))}),
       false},
      {"escaped key", R"({"res\u0075lt":[)" + kGood + "]}", true},
      {"extra members", R"({"a":{"b":[null,true,false,-3,"s"]},"result":[],"c":[]})", true},
      {"root an array", "[1,2]", false},
      {"root a string", R"("x")", false},
      {"not JSON", "<html>busy</html>", false},
      {"empty body", "", false},
      {"text after the object", reply({kGood}) + " {}", false},
      {"closing brace too many", reply({kGood}) + "}", false},
      {"blanks around", " \n" + reply({kGood}) + "\r\n ", true},
      {"cut short", reply({kGood}).substr(0, 100), false},
      {"bad literal", R"({"result":[],"x":nul})", false},
      {"leading zero", R"({"result":[],"x":01})", false},
      {"trailing comma", R"({"result":[1,]})", false},
      {"byte-order mark", "\xEF\xBB\xBF" + reply({kGood}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(c.body);
    if (c.on_demand) {
      EXPECT_TRUE(judged_on_demand(c.body));
    }
  }
}

// `levels` arrays, or objects with one member "a", one inside the other around a 0.
std::string nested(size_t levels, bool objects) {
  if (!objects) return std::string(levels, '[') + "0" + std::string(levels, ']');
  std::string out;
  for (size_t i = 0; i < levels; ++i) out += R"({"a":)";
  return out + "0" + std::string(levels, '}');
}

// Nesting deeper than kJsonMaxDepth anywhere in a reply is a ParseError from both readings, and
// must not exhaust the stack on the way; the deepest accepted nesting still reads.
TEST(ProgramAccountsReply, NestingDeeperThanTheLimitIsAParseError) {
  struct Case {
    std::string name;
    std::string body;
    bool reads;
  };
  // A member beside "result" opens at level 2; a member of an account opens at level 5.
  const auto beside_result = [](const std::string& value) {
    return R"({"jsonrpc":"2.0","x":)" + value + R"(,"result":[)" + kGood + R"(],"id":1})";
  };
  const auto in_account = [](const std::string& value) {
    return reply({element(quoted(kPool),
                          account(quoted(kProgram), "1000", kData, "1", R"(,"extra":)" + value))});
  };
  std::vector<Case> cases;
  for (bool objects : {false, true}) {
    const std::string kind = objects ? "objects " : "arrays ";
    cases.push_back({kind + "beside result, 512 in all",
                     beside_result(nested(kJsonMaxDepth - 1, objects)), true});
    cases.push_back(
        {kind + "beside result, 513 in all", beside_result(nested(kJsonMaxDepth, objects)), false});
    cases.push_back(
        {kind + "in an account, 512 in all", in_account(nested(kJsonMaxDepth - 4, objects)), true});
    cases.push_back({kind + "in an account, 513 in all",
                     in_account(nested(kJsonMaxDepth - 3, objects)), false});
    cases.push_back({kind + "100000 beside result", beside_result(nested(100000, objects)), false});
    cases.push_back({kind + "100000 in an account", in_account(nested(100000, objects)), false});
    cases.push_back(
        {kind + "100000 as an element", reply({kGood, nested(100000, objects)}), false});
  }
  cases.push_back({"100000 unclosed", beside_result(std::string(100000, '[')), false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = by_reader(c.body);
    ASSERT_EQ(got.result.has_value(), c.reads);
    if (!c.reads) {
      EXPECT_EQ(got.result.error(), Error::ParseError);
      EXPECT_TRUE(got.seen.empty());
      EXPECT_FALSE(judged_on_demand(c.body));
      EXPECT_EQ(by_tree(c.body).result.error(), Error::ParseError);
      continue;
    }
    EXPECT_TRUE(judged_on_demand(c.body));
    ASSERT_EQ(got.seen.size(), 1u);
    EXPECT_EQ(got.seen[0].pubkey, *pubkey_from_base58(kPool));
    expect_same(c.body);
  }
}

// Members are judged in a fixed order (pubkey, account, lamports, owner, data, rentEpoch): one that
// does not decode skips the element at once, so a later member's fault does not fail the call.
TEST(ProgramAccountsReply, MembersAreJudgedInOrder) {
  struct Case {
    const char* name;
    std::string bad;  // an element put between two good ones
    std::optional<Error> error;
  };
  const std::string p = quoted(kProgram);
  const std::string pool = quoted(kPool);
  const std::string bad_data = R"(["abc","base64"])";
  const std::vector<Case> cases = {
      {"undecodable address, no account", R"({"pubkey":"0OIl"})", std::nullopt},
      {"undecodable address, account a number", element(quoted("0OIl"), "5"), std::nullopt},
      {"undecodable owner, data empty", element(pool, account(quoted("x"), "1", "[]", "1")),
       std::nullopt},
      {"undecodable owner, no rentEpoch",
       element(pool, R"({"data":)" + kData + R"(,"owner":"x","lamports":1})"), std::nullopt},
      {"undecodable data, no rentEpoch",
       element(pool, R"({"data":)" + bad_data + R"(,"owner":)" + p + R"(,"lamports":1})"),
       std::nullopt},
      {"good data, no rentEpoch",
       element(pool, R"({"data":)" + kData + R"(,"owner":)" + p + R"(,"lamports":1})"),
       Error::BadResponse},
      {"good address, no account", R"({"pubkey":)" + pool + "}", Error::BadResponse},
      {"good owner, data empty", element(pool, account(p, "1", "[]", "1")), Error::BadResponse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = reply({kGood, c.bad, kGood});
    expect_same(body);
    const Outcome got = by_reader(body);
    if (c.error) {
      ASSERT_FALSE(got.result);
      EXPECT_EQ(got.result.error(), *c.error);
    } else {
      ASSERT_TRUE(got.result) << error_name(got.result.error());
      ASSERT_EQ(got.seen.size(), 2u);
      EXPECT_EQ(got.seen[1].index, 2u);  // places count the skipped element
      EXPECT_EQ(got.seen[1].count, 3u);
    }
  }
}

TEST(ProgramAccountsReply, AgreesWithTheTreeOnDamagedReplies) {
  const std::string base = reply(
      {kGood, element(quoted(kOwner), account(quoted(kOther), R"("12")", kData, "-4",
                                              R"(,"executable":true,"extra":[{"k":null}])"))});
  const std::string alphabet = "{}[],:\"\\ -019aeflnrstu.\x01";
  std::mt19937_64 rng(11);
  size_t judged = 0, accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string body = base;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
      const size_t at = rng() % body.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0:
          body.erase(at, 1);
          break;
        case 1:
          body.insert(at, 1, c);
          break;
        default:
          body[at] = c;
      }
    }
    expect_same(body);
    if (judged_on_demand(body)) ++judged;
    if (by_tree(body).result) ++accepted;
  }
  // The damage must leave enough replies readable, and enough of them judged without the tree,
  // for the comparison to mean something.
  EXPECT_GT(accepted, 300u);
  EXPECT_GT(judged, 600u);
}

}  // namespace
}  // namespace vmr
