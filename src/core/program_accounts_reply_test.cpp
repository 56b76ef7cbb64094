// The getProgramAccounts reply reader: reading a body while it arrives, cut anywhere, must give
// exactly what the tree reading (nlohmann) gives for the whole body (entries, skips and errors),
// for well-formed replies of every shape and for damaged ones.
#include "core/program_accounts_reply.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/json_util.hpp"
#include "support/reply_pieces.hpp"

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
  size_t index;
  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen_of(const ProgramAccountView& v) {
  return {v.pubkey,     v.owner,      v.lamports,
          v.rent_epoch, v.executable, std::vector<uint8_t>(v.data.begin(), v.data.end()),
          v.index};
}

// A sink that keeps what it is handed since its last restart, and counts the restarts.
struct Collect : ProgramAccountSink {
  void restart() override {
    seen.clear();
    ++restarts;
  }
  void entry(const ProgramAccountView& v) override {
    // The address's text comes with it, whatever the element's form (escapes included): the
    // key's own text, which listings print as it is.
    EXPECT_EQ(v.pubkey_text, to_base58(v.pubkey));
    seen.push_back(seen_of(v));
  }
  std::vector<Seen> seen;
  int restarts = 0;
};

struct Outcome {
  Result<void> result;
  std::vector<Seen> seen;
};

Outcome by_tree(const std::string& body) {
  Outcome o;
  o.result = read_program_accounts_tree(
      body, [&o](const ProgramAccountView& v) { o.seen.push_back(seen_of(v)); });
  return o;
}

// The reader fed the pieces of `body` that start at `cuts` (and at 0).
Outcome by_reader(const std::string& body, const std::vector<size_t>& cuts = {}) {
  Collect sink;
  ProgramAccountsReader reader(program(), sink);
  Result<void> read = testing::read_in_pieces(reader, body, cuts);
  Outcome o{read, std::move(sink.seen)};
  // What the caller keeps is dropped when the body fails.
  if (!o.result) o.seen.clear();
  return o;
}

void expect_outcome(const Outcome& got, const Outcome& want) {
  ASSERT_EQ(got.result.has_value(), want.result.has_value());
  if (!want.result) {
    EXPECT_EQ(error_name(got.result.error()), error_name(want.result.error()));
  }
  EXPECT_EQ(got.seen, want.seen);
}

// The reader, given the body whole, byte by byte and in a few random pieces, agrees with the tree.
void expect_same(const std::string& body, uint64_t seed = 1) {
  SCOPED_TRACE(body.substr(0, 300));
  const Outcome want = by_tree(body);
  expect_outcome(by_reader(body), want);
  std::vector<size_t> every;
  for (size_t i = 1; i < body.size(); ++i) every.push_back(i);
  expect_outcome(by_reader(body, every), want);
  std::mt19937_64 rng(seed);
  std::vector<size_t> some;
  for (size_t at = 1 + rng() % 7; at < body.size(); at += 1 + rng() % 23) some.push_back(at);
  expect_outcome(by_reader(body, some), want);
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

std::string fmt_u00(uint8_t c) {
  static const char* kHex = "0123456789abcdef";
  return std::string("\\u00") + kHex[c >> 4] + kHex[c & 15];
}

std::string reply(const std::vector<std::string>& elements) {
  std::string out = R"({"jsonrpc":"2.0","result":[)";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i) out += ',';
    out += elements[i];
  }
  return out + R"(],"id":1})";
}

const std::string kData = R"([")" + data_of({'P', 'O', 'O', 'L', 1, 2, 3}) + R"(","base64"])";
const std::string kGood =
    element(quoted(kPool), account(quoted(kProgram), "1000", kData, "18446744073709551615"));

// A reply of one element whose "data" member is `data`.
std::string with_account_data(const std::string& data) {
  return reply({element(quoted(kPool), account(quoted(kProgram), "1", data, "1"))});
}

TEST(ProgramAccountsReply, ReadsWhatANodeSends) {
  const std::string body =
      reply({kGood, element(quoted(kOwner), account(quoted(kOther), "7", R"(["","base64"])", "0",
                                                    R"(,"executable":true)"))});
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
  EXPECT_EQ(first.index, 0u);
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
  };
  const auto with_account = [](const std::string& a) {
    return reply({kGood, element(quoted(kOwner), a), kGood});
  };
  const std::string p = quoted(kProgram);
  const std::vector<Case> cases = {
      {"empty result", reply({})},
      {"lamports as text", with_account(account(p, R"("123")", kData, "1"))},
      {"lamports as odd text", with_account(account(p, R"("+12")", kData, "1"))},
      {"negative lamports wrap", with_account(account(p, "-1", kData, "-0"))},
      {"lamports null", with_account(account(p, "null", kData, "[]"))},
      {"lamports a fraction", with_account(account(p, "1.5", kData, "1"))},
      {"lamports past u64", with_account(account(p, "18446744073709551616", kData, "1"))},
      {"executable as text", with_account(account(p, "1", kData, "1", R"(,"executable":"true")"))},
      {"undecodable address", reply({kGood, element(quoted("0OIl"), account(p, "1", kData, "1"))})},
      {"undecodable owner", with_account(account(quoted("x"), "1", kData, "1"))},
      {"undecodable data", with_account(account(p, "1", R"(["abc","base64"])", "1"))},
      {"data with padding in the middle", with_account(account(p, "1", R"(["Zg==Zg==",1])", "1"))},
      {"missing pubkey", reply({kGood, R"({"account":{}})"})},
      {"pubkey a number", reply({element("5", account(p, "1", kData, "1"))})},
      {"account not an object", reply({element(quoted(kPool), "[1]")})},
      {"missing lamports",
       with_account(R"({"data":)" + kData + R"(,"owner":)" + p + R"(,"rentEpoch":1})")},
      {"missing rentEpoch",
       with_account(R"({"data":)" + kData + R"(,"owner":)" + p + R"(,"lamports":1})")},
      {"owner not a string", with_account(account("{}", "1", kData, "1"))},
      {"data empty", with_account(account(p, "1", "[]", "1"))},
      {"data first not a string", with_account(account(p, "1", "[1,\"x\"]", "1"))},
      {"data a string", with_account(account(p, "1", quoted("AAAA"), "1"))},
      {"element not an object", reply({kGood, "7"})},
      {"result not an array", R"({"result":{"a":1}})"},
      {"no result", R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"x"},"id":1})"},
      {"result given twice", R"({"result":5,"result":[)" + kGood + "]}"},
      {"member given twice", with_account(account(p, "1", kData, "1", R"(,"owner":7)"))},
      {"error, then a malformed element", reply({"7", "[tru]"})},
      {"error, then a fraction", reply({"7", "1.5"})},
      {"escaped address", reply({element(R"("\u0038qbHbw2BbbTHBW1sbeqakYXVKRQM8Ne7pLK7m6CVfeR")",
                                         account(p, "1", kData, "1"))})},
      {"escaped key", R"({"res\u0075lt":[)" + kGood + "]}"},
      {"extra members", R"({"a":{"b":[null,true,false,-3,"s"]},"result":[],"c":[]})"},
      {"root an array", "[1,2]"},
      {"root a string", R"("x")"},
      {"not JSON", "<html>busy</html>"},
      {"empty body", ""},
      {"text after the object", reply({kGood}) + " {}"},
      {"closing brace too many", reply({kGood}) + "}"},
      {"blanks around", " \n" + reply({kGood}) + "\r\n "},
      {"cut short", reply({kGood}).substr(0, 100)},
      {"bad literal", R"({"result":[],"x":nul})"},
      {"leading zero", R"({"result":[],"x":01})"},
      {"trailing comma", R"({"result":[1,]})"},
      {"byte-order mark", "\xEF\xBB\xBF" + reply({kGood})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(c.body);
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
      EXPECT_EQ(by_tree(c.body).result.error(), Error::ParseError);
      continue;
    }
    ASSERT_EQ(got.seen.size(), 1u);
    EXPECT_EQ(got.seen[0].pubkey, *pubkey_from_base58(kPool));
    expect_same(c.body);
  }
}

// Members are judged in a fixed order (pubkey, account, lamports, owner, data, rentEpoch): an
// address or owner that does not decode skips the element at once, so a later member's fault does
// not fail the call; data that is not base64 fails it as data of another kind does.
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
      {"undecodable owner, data not base64",
       element(pool, account(quoted("x"), "1", bad_data, "1")), std::nullopt},
      {"undecodable data, no rentEpoch",
       element(pool, R"({"data":)" + bad_data + R"(,"owner":)" + p + R"(,"lamports":1})"),
       Error::BadResponse},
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
    }
  }
}

TEST(ProgramAccountsReply, AgreesWithTheTreeOnDamagedReplies) {
  const std::string base = reply(
      {kGood, element(quoted(kOwner), account(quoted(kOther), R"("12")", kData, "-4",
                                              R"(,"executable":true,"extra":[{"k":null}])"))});
  const std::string alphabet = "{}[],:\"\\ -019aeflnrstu.\x01";
  std::mt19937_64 rng(11);
  size_t accepted = 0;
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
    expect_same(body, static_cast<uint64_t>(i));
    if (by_tree(body).result) ++accepted;
  }
  // The damage must leave enough replies readable for the comparison to mean something.
  EXPECT_GT(accepted, 300u);
}

// Every character escaped, as "\u00XX".
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += fmt_u00(static_cast<uint8_t>(c));
  return out;
}

// Strings, numbers and the text around values as nlohmann judges them.
TEST(ProgramAccountsReply, AgreesWithTheTreeOnStringsNumbersAndBlanks) {
  struct Case {
    const char* name;
    std::string body;
  };
  const std::string p = quoted(kProgram);
  const std::string data_text = data_of({'P', 'O', 'O', 'L', 1, 2, 3, 0xFB, 0xFF});
  const auto with_extra = [](const std::string& value) {
    return reply({element(quoted(kPool),
                          account(quoted(kProgram), "1", kData, "1", R"(,"extra":)" + value))});
  };
  const auto with_numbers = [&](const std::string& lamports, const std::string& rent_epoch) {
    return reply({element(quoted(kPool), account(p, lamports, kData, rent_epoch))});
  };
  // 2^1024 - 2^970: the first decimal that rounds to infinity; one less is the largest finite.
  const std::string overflow =
      "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797"
      "75872070963302864166928879109465555478519404026306574886715058206819089020007083836762738548"
      "45817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711"
      "559699508093042880177904174497792";
  std::string below = overflow;
  below.back() = '1';
  const std::vector<Case> cases = {
      {"escaped data, owner, address and keys",
       reply({R"({"acc\u006funt":{"d\u0061ta":[")" + escaped(data_text) +
              R"(","base64"],"lamports":1,"\u006fwner":")" + escaped(kProgram) +
              R"(","rentEpoch":1},"pubkey":")" + escaped(kPool) + R"("})"})},
      {"named escapes", with_extra(R"("\"\\\/\b\f\n\r\t")")},
      {"escaped solidus in data", with_account_data(R"(["Zm9v\/w==","base64"])")},
      {"surrogate pair", with_extra(R"("\ud83d\ude80")")},
      {"lone high surrogate", with_extra(R"("\ud83d")")},
      {"high surrogate then a letter", with_extra(R"("\ud83dx")")},
      {"high surrogate then another escape", with_extra(R"("\ud83d\u0041")")},
      {"high surrogate then a backslash only", with_extra(R"("\ud83d\n")")},
      {"lone low surrogate", with_extra(R"("\ude80")")},
      {"escaped NUL in a key", R"({"a\u0000":1,"result":[]})"},
      {"unknown escape", with_extra(R"("\x")")},
      {"short unicode escape", with_extra(R"("\u12")")},
      {"unicode escape not hex", with_extra(R"("\u12G4")")},
      {"raw UTF-8", with_extra("\"é ✓ 🚀 \x7f\"")},
      {"overlong UTF-8", with_extra("\"\xC0\x80\"")},
      {"UTF-8 surrogate", with_extra("\"\xED\xA0\x80\"")},
      {"UTF-8 past U+10FFFF", with_extra("\"\xF4\x90\x80\x80\"")},
      {"UTF-8 lead F5", with_extra("\"\xF5\x80\x80\x80\"")},
      {"stray continuation byte", with_extra("\"\x80\"")},
      {"UTF-8 cut by the quote", with_extra("\"\xE2\x9C\"")},
      {"UTF-8 in an address", reply({element("\"\xC3\xA9\"", account(p, "1", kData, "1"))})},
      {"raw control byte", with_extra("\"a\x01\"")},
      {"raw newline", with_extra("\"a\nb\"")},
      {"u64 maximum", with_numbers("18446744073709551615", "18446744073709551615")},
      {"u64 maximum plus one", with_numbers("18446744073709551616", "1")},
      {"int64 minimum", with_numbers("-9223372036854775808", "1")},
      {"below int64 minimum", with_numbers("-9223372036854775809", "1")},
      {"minus zero", with_numbers("-0", "-0.0")},
      {"exponents", with_numbers("1E+2", "0e5")},
      {"a huge integer that is still finite", with_numbers("1" + std::string(300, '0'), "1")},
      {"an integer past a double", with_numbers("1" + std::string(309, '0'), "1")},
      {"largest finite", with_numbers("1.7976931348623157e308", "1")},
      {"just below the overflow", with_numbers(below, "1")},
      {"the overflow", with_numbers(overflow, "1")},
      {"the overflow as a fraction", with_numbers("0." + overflow + "e309", "1")},
      {"past the overflow", with_numbers("1e309", "1")},
      {"negative past the overflow", with_numbers("-1e309", "1")},
      {"tiny", with_numbers("1e-999999", "1")},
      {"zero with a huge exponent", with_numbers("0.000e99999999999999999999", "1")},
      {"leading fraction zeros", with_numbers("0." + std::string(400, '0') + "1e330", "1")},
      {"huge exponent", with_numbers("1e99999999999999999999", "1")},
      {"minus alone", with_numbers("-", "1")},
      {"dot without digits", with_numbers("1.", "1")},
      {"exponent without digits", with_numbers("1e+", "1")},
      {"dot first", with_numbers(".5", "1")},
      {"plus first", with_numbers("+5", "1")},
      {"blanks everywhere", " {\t\"result\" :\r\n[ " + kGood + " ] , \"id\" : 1 }\n"},
      {"root a number", "5"},
      {"root a number and blanks", " -12.5e3 "},
      {"root true", "true"},
      {"root misspelt", "tru"},
      {"only blanks", " \n\t "},
      {"byte-order mark cut", "\xEF\xBB" + reply({kGood})},
      {"byte-order mark after a blank", " \xEF\xBB\xBF" + reply({kGood})},
      {"result inside another member", R"({"x":{"result":[)" + kGood + "]}}"},
      {"result twice, the first good", R"({"result":[)" + kGood + R"(],"result":{}})"},
      {"result twice, the first failing", R"({"result":[7],"result":[)" + kGood + "]}"},
      {"error object",
       R"({"jsonrpc":"2.0","error":{"code":-32005,"message":"busy","data":{"result":[]}},"id":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(c.body);
  }
  // The boundary itself, so that agreeing on it means something: the largest finite double reads,
  // the first decimal past it does not.
  EXPECT_TRUE(by_tree(with_numbers(below, "1")).result);
  EXPECT_EQ(by_tree(with_numbers(overflow, "1")).result, fail(Error::ParseError));
  EXPECT_EQ(by_reader(with_numbers(overflow, "1")).result, fail(Error::ParseError));
}

// An element as nodes write it: the form the reader takes straight from the text.
struct NodeForm {
  std::string data = data_of({'P', 'O', 'O', 'L', 9, 8, 7});
  std::string executable = "false";
  std::string lamports = "2039280";
  std::string owner = kProgram;
  std::string rent_epoch = "18446744073709551615";
  std::string space = "7";
  std::string pubkey = kPool;
  std::string text() const {
    return R"({"account":{"data":[")" + data + R"(","base64"],"executable":)" + executable +
           R"(,"lamports":)" + lamports + R"(,"owner":")" + owner + R"(","rentEpoch":)" +
           rent_epoch + R"(,"space":)" + space + R"(},"pubkey":")" + pubkey + R"("})";
  }
};

// Elements in the node's form and near it, each between two good ones: read whole (the text of
// the node's form is taken at once) and cut anywhere (the tokenizer reads them), the reader
// agrees with the tree.
TEST(ProgramAccountsReply, NodeFormAgreesWithTheTree) {
  using Change = void (*)(NodeForm&);
  struct Case {
    const char* name;
    Change change;
  };
  const std::vector<Case> cases = {
      {"as it is", [](NodeForm&) {}},
      {"executable", [](NodeForm& f) { f.executable = "true"; }},
      {"executable null", [](NodeForm& f) { f.executable = "null"; }},
      {"another owner", [](NodeForm& f) { f.owner = kOther; }},
      {"owner not base58", [](NodeForm& f) { f.owner = "0OIl"; }},
      {"owner too long", [](NodeForm& f) { f.owner = std::string(kOther) + "11"; }},
      {"owner escaped", [](NodeForm& f) { f.owner = escaped(kProgram); }},
      {"address not base58", [](NodeForm& f) { f.pubkey[3] = '0'; }},
      {"address too long", [](NodeForm& f) { f.pubkey += std::string(60, 'z'); }},
      {"address of 45 ones", [](NodeForm& f) { f.pubkey = std::string(45, '1'); }},
      {"address empty", [](NodeForm& f) { f.pubkey.clear(); }},
      {"address escaped", [](NodeForm& f) { f.pubkey = "\\u0038" + f.pubkey.substr(1); }},
      {"address in UTF-8", [](NodeForm& f) { f.pubkey = "\xC3\xA9"; }},
      {"data empty", [](NodeForm& f) { f.data.clear(); }},
      {"data not base64", [](NodeForm& f) { f.data = "@@@@"; }},
      {"data cut", [](NodeForm& f) { f.data.pop_back(); }},
      {"data with a raw control byte", [](NodeForm& f) { f.data.insert(2, 1, '\x01'); }},
      {"lamports zero", [](NodeForm& f) { f.lamports = "0"; }},
      {"lamports with a leading zero", [](NodeForm& f) { f.lamports = "01"; }},
      {"lamports u64 maximum plus one", [](NodeForm& f) { f.lamports = "18446744073709551616"; }},
      {"lamports past u64 by digits", [](NodeForm& f) { f.lamports = std::string(25, '9'); }},
      {"lamports fraction", [](NodeForm& f) { f.lamports = "1.5"; }},
      {"lamports exponent", [](NodeForm& f) { f.lamports = "1e3"; }},
      {"lamports negative", [](NodeForm& f) { f.lamports = "-4"; }},
      {"lamports a string", [](NodeForm& f) { f.lamports = "\"4\""; }},
      {"rent epoch zero", [](NodeForm& f) { f.rent_epoch = "0"; }},
      {"rent epoch a fraction", [](NodeForm& f) { f.rent_epoch = "0.0"; }},
      {"space large", [](NodeForm& f) { f.space = "18446744073709551615"; }},
      {"space negative", [](NodeForm& f) { f.space = "-1"; }},
      {"space missing a digit", [](NodeForm& f) { f.space = ""; }},
  };
  NodeForm good;
  NodeForm other_good;
  other_good.pubkey = kOwner;
  other_good.lamports = "1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeForm f;
    c.change(f);
    expect_same(reply({good.text(), f.text(), other_good.text()}));
  }
  // The same texts with a blank, or members in another order: the tokenizer's to read.
  std::string blank = good.text();
  blank.insert(blank.find("\"lamports\"") + 11, " ");
  std::string order = good.text();
  order.replace(order.find("\"pubkey\""), 8, "\"pubkeY\"");
  for (const std::string& text : {blank, order}) expect_same(reply({good.text(), text}));

  // The form whole: every element reaches the sink with every field.
  const Outcome got = by_reader(reply({good.text(), other_good.text()}));
  ASSERT_TRUE(got.result);
  ASSERT_EQ(got.seen.size(), 2u);
  EXPECT_EQ(got.seen[0].lamports, 2039280u);
  EXPECT_EQ(got.seen[0].rent_epoch, 18446744073709551615ull);
  EXPECT_EQ(got.seen[0].data, std::vector<uint8_t>({'P', 'O', 'O', 'L', 9, 8, 7}));
  EXPECT_EQ(got.seen[1].pubkey, *pubkey_from_base58(kOwner));
  EXPECT_EQ(got.seen[1].index, 1u);
}

// Many elements in the node's form (as a listing is), in random pieces: each piece reads whole the
// elements it holds and leaves the ones cut at its ends to the tokenizer.
TEST(ProgramAccountsReply, NodeFormInRandomPieces) {
  std::vector<std::string> elements;
  for (size_t i = 0; i < 2000; ++i) {
    NodeForm f;
    Pubkey address;
    address.bytes.fill(3);
    for (size_t k = 0; k < 4; ++k) address.bytes[k] = static_cast<uint8_t>(i >> (8 * k));
    f.pubkey = to_base58(address);
    f.lamports = std::to_string(i * 7919);
    f.executable = i % 7 ? "false" : "true";
    if (i % 11 == 0) f.owner = kOther;
    if (i % 13 == 0) f.pubkey[0] = '0';
    elements.push_back(f.text());
  }
  const std::string body = reply(elements);
  const Outcome want = by_tree(body);
  ASSERT_TRUE(want.result);
  EXPECT_GT(want.seen.size(), 1500u);
  expect_outcome(by_reader(body), want);
  std::mt19937_64 rng(43);
  for (int round = 0; round < 20; ++round) {
    std::vector<size_t> cuts;
    for (size_t at = 1 + rng() % 300; at < body.size(); at += 1 + rng() % 3000) cuts.push_back(at);
    expect_outcome(by_reader(body, cuts), want);
  }
}

// The reply cut after each of its bytes, and cut into two pieces at each of its bytes.
TEST(ProgramAccountsReply, EveryCutAndEverySplitPoint) {
  const std::string body =
      reply({kGood, element(R"("\u0038qbHbw2BbbTHBW1sbeqakYXVKRQM8Ne7pLK7m6CVfeR")",
                            account(quoted(kOther), "18446744073709551615", kData, "-1",
                                    R"(,"executable":true,"x":["é",1.5e3,null])"))});
  const Outcome whole = by_tree(body);
  ASSERT_TRUE(whole.result);
  ASSERT_EQ(whole.seen.size(), 2u);
  EXPECT_EQ(whole.seen[1].lamports, 18446744073709551615ull);
  EXPECT_EQ(whole.seen[1].rent_epoch, 18446744073709551615ull);
  for (size_t k = 0; k <= body.size(); ++k) {
    SCOPED_TRACE(k);
    expect_outcome(by_reader(body, {k}), whole);
    expect_outcome(by_reader(body.substr(0, k)), by_tree(body.substr(0, k)));
  }
}

// The listing restarts its sink when a reply names "result" again, and on every new body.
TEST(ProgramAccountsReply, RestartsOnASecondResultAndANewBody) {
  Collect sink;
  ProgramAccountsReader reader(program(), sink);
  reader.reset();
  reader.feed(R"({"result":[)" + kGood + "," + kGood + R"(],"result":[)" + kGood + "]}");
  ASSERT_TRUE(reader.finish());
  EXPECT_EQ(sink.restarts, 2);
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].index, 0u);

  reader.reset();
  EXPECT_EQ(sink.restarts, 3);
  EXPECT_TRUE(sink.seen.empty());
  reader.feed(reply({kGood}));
  ASSERT_TRUE(reader.finish());
  EXPECT_EQ(sink.seen.size(), 1u);
}

// Data that is not base64 is a damaged reply whoever owns the account and however the element is
// written: the listing fails with BadResponse, as it does for data of another kind, and nothing
// it read before counts.
TEST(ProgramAccountsReply, DataThatIsNotBase64FailsTheReply) {
  struct Case {
    const char* name;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"characters outside the alphabet", "@@@@"},
      {"a length that is no multiple of four", "abc"},
      {"padding in the middle", "Zg==Zg=="},
      {"one bad character at the end", "Zm9vYmF!"},
      {"a blank inside", "Zm9v YmE="},
  };
  for (const auto& c : cases) {
    for (const char* owner : {kProgram, kOther}) {
      NodeForm node_form;
      node_form.data = c.data;
      node_form.owner = owner;
      NodeForm first;
      // The node's form is read straight from the text; with a blank the tokenizer reads it.
      std::string spaced = node_form.text();
      spaced.insert(spaced.find("\"lamports\"") + 11, " ");
      for (const std::string& bad : {node_form.text(), spaced}) {
        SCOPED_TRACE(std::string(c.name) + ", owner " + owner + ", " + bad.substr(0, 60));
        const std::string body = reply({first.text(), bad, kGood});
        const Outcome got = by_reader(body);
        ASSERT_FALSE(got.result);
        EXPECT_EQ(got.result.error(), Error::BadResponse);
        EXPECT_TRUE(got.seen.empty());
        expect_same(body);
      }
    }
  }
}

// A data text longer than the largest account the chain allows is skipped unread (the tree
// would decode it); one of exactly that size is read.
TEST(ProgramAccountsReply, DataPastTheChainsLargestAccountIsSkipped) {
  const std::string p = quoted(kProgram);
  std::vector<uint8_t> largest(kMaxAccountDataSize, 0x5A);
  std::vector<uint8_t> past(kMaxAccountDataSize + 1, 0x5A);
  const std::string body = reply(
      {element(quoted(kPool), account(p, "1", R"([")" + data_of(largest) + R"(","base64"])", "1")),
       element(quoted(kOwner), account(p, "2", R"([")" + data_of(past) + R"(","base64"])", "1")),
       kGood});
  const Outcome got = by_reader(body, {100, body.size() / 2, body.size() - 100});
  ASSERT_TRUE(got.result);
  ASSERT_EQ(got.seen.size(), 2u);
  EXPECT_EQ(got.seen[0].data.size(), kMaxAccountDataSize);
  EXPECT_EQ(got.seen[1].index, 2u);
}

// 5,000 pools as `pool list` asks for them (the first 272 bytes of each), read in the pieces a
// pipe delivers: 2.5 MB cut in about forty places, each at another point of an element.
TEST(ProgramAccountsReply, FiveThousandPools) {
  // Byte k of pool i's data is (i * 131 + k) mod 256, so the data is one of 256 texts, each
  // encoded once here rather than once a pool.
  std::vector<std::string> data_texts;
  std::vector<uint8_t> data(272);
  for (size_t start = 0; start < 256; ++start) {
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(start + k);
    data_texts.push_back(R"([")" + data_of(data) + R"(","base64"])");
  }
  constexpr size_t kPools = 5000;
  std::vector<std::string> elements;
  elements.reserve(kPools);
  for (size_t i = 0; i < kPools; ++i) {
    Pubkey address;
    address.bytes.fill(7);
    for (size_t k = 0; k < 4; ++k) address.bytes[28 + k] = static_cast<uint8_t>(i >> (8 * k));
    elements.push_back(element(quoted(to_base58(address)),
                               account(quoted(i % 5 ? kProgram : kOther), std::to_string(i),
                                       data_texts[(i * 131) % 256], "18446744073709551615")));
  }
  const std::string body = reply(elements);
  const Outcome want = by_tree(body);
  ASSERT_TRUE(want.result);
  ASSERT_EQ(want.seen.size(), kPools);
  std::vector<size_t> cuts;
  for (size_t at = 4093; at < body.size(); at += 65521) cuts.push_back(at);
  expect_outcome(by_reader(body, cuts), want);
}

}  // namespace
}  // namespace vmr
