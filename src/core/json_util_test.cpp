/*
 * Pins down the JSON, HTTP-status, escaping and bearer-header helpers, and base64 encoding and
 * decoding, with tables of inputs and expected results. Most tests loop over a local Case array,
 * and SCOPED_TRACE names the row when a check fails. The parse tests run one text through several
 * readers to show where they agree, as on the depth limit, and where they differ, as on member
 * order and repeated names. The tests share no state, only the text builder for deep nesting.
 */
#include "core/json_util.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base64.hpp"

namespace vmr {
namespace {

TEST(JsonUtil, U64KeepsItsValue) {
  struct Case {
    const char* json;
    uint64_t want;
  };
  // A negative integer comes back as its 64-bit pattern, so -1 reads as 18446744073709551615, the
  // same as the largest u64. One above that no longer fits an integer and gives 0, as fractions
  // and other kinds do. A 0 therefore does not tell a real zero from an unusable value.
  for (const auto& c : std::vector<Case>{{"18446744073709551615", 18446744073709551615ull},
                                         {"42", 42},
                                         {"1.5", 0},
                                         {"-1", 18446744073709551615ull},
                                         {"\"77\"", 0},  // a string, even of digits
                                         {"18446744073709551616", 0},
                                         {"\"18446744073709551616\"", 0},
                                         {"\"x1\"", 0},
                                         {"\"\"", 0},
                                         {"null", 0},
                                         {"true", 0}}) {
    SCOPED_TRACE(c.json);
    auto j = json_parse(c.json);
    ASSERT_TRUE(j);
    EXPECT_EQ(json_value_as_u64(*j), c.want);
  }
  EXPECT_EQ(json_parse("<html>").error(), Error::ParseError);
}

// `levels` arrays, or objects with one member "a", one inside the other around a 0.
std::string nested(size_t levels, bool objects) {
  if (!objects) return std::string(levels, '[') + "0" + std::string(levels, ']');
  std::string out;
  // Six bytes a level, five for the opening text and one for its brace, plus the 0: two levels
  // give {"a":{"a":0}}, 13 bytes.
  out.reserve(levels * 6 + 1);
  for (size_t i = 0; i < levels; ++i) out += R"({"a":)";
  return out + "0" + std::string(levels, '}');
}

TEST(JsonUtil, NestingDeeperThanTheLimitIsAParseError) {
  struct Case {
    std::string name;
    std::string text;
    bool parses;
  };
  std::vector<Case> cases;
  for (bool objects : {false, true}) {
    const std::string kind = objects ? "objects " : "arrays ";
    cases.push_back({kind + "512", nested(kJsonMaxDepth, objects), true});
    // One level past the limit pins the exact boundary; the 100000 levels below show that a far
    // deeper text also ends in an error and not in an exhausted stack.
    cases.push_back({kind + "513", nested(kJsonMaxDepth + 1, objects), false});
    cases.push_back({kind + "100000", nested(100000, objects), false});
  }
  cases.push_back({"100000 unclosed", std::string(100000, '['), false});
  // Siblings do not add up: depth is what is open at one point.
  const std::string deep = nested(kJsonMaxDepth - 1, false);
  // The outer array adds one level to the 511, so each sibling reaches exactly 512. A counter that
  // failed to go down at a closing bracket would refuse this text.
  cases.push_back({"two 511-deep siblings", "[" + deep + "," + deep + "]", true});
  // Brackets inside strings are text.
  cases.push_back({"brackets in a string", "[\"" + std::string(100000, '[') + "\"]", true});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = json_parse(c.text);
    ASSERT_EQ(j.has_value(), c.parses);
    if (!j) {
      EXPECT_EQ(j.error(), Error::ParseError);
    }
    // The ordered reader must keep the same limit, since json_objects_in_order walks its trees to
    // any depth.
    auto ordered = json_parse_ordered(c.text);
    ASSERT_EQ(ordered.has_value(), c.parses);
    if (!ordered) {
      EXPECT_EQ(ordered.error(), Error::ParseError);
    }
  }
  // The deepest accepted text reads whole: its innermost value is there.
  auto j = json_parse(nested(kJsonMaxDepth, true));
  ASSERT_TRUE(j);
  const Json* at = &*j;
  // Each step goes down one member "a", so after 512 steps the pointer rests on the 0. It points
  // into the tree held by j, which has to outlive the walk.
  for (size_t i = 0; i < kJsonMaxDepth; ++i) at = *json_get_field(*at, "a");
  EXPECT_EQ(*at, 0);
}

// Passed-on texts keep their members in the order they came; the plain tree sorts them.
// A member named twice in any object makes the whole text unreadable; the same name in two
// objects, or as a value, is no repeat.
TEST(JsonUtil, UniqueParseRefusesAMemberNamedTwice) {
  struct Case {
    std::string_view text;
    bool parses;
  };
  // Names count per object: "b" may appear in three objects of one text, even nested ones, but not
  // twice in the same one, however deep that object sits. The last row is also cut off before its
  // end.
  const Case cases[] = {
      {R"({"result":"0x1","id":1})", true},
      {R"({"result":"0x1","result":"0x5"})", false},
      {R"({"a":{"b":1,"b":2}})", false},
      {R"([{"b":1},{"b":2,"c":{"b":3}}])", true},
      {R"({"a":[{"a":1}],"b":"a"})", true},
      {R"({"a":[1,{"x":1,"x":1}]})", false},
      {R"({"a":1,"a")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_parse_unique(c.text).has_value(), c.parses);
  }
  // The ordinary reader keeps the last of two.
  EXPECT_EQ((*json_parse(R"({"a":1,"a":2})"))["a"], 2);
  // The check for repeats does not replace the depth limit: 513 levels without a repeated name are
  // still refused.
  EXPECT_EQ(json_parse_unique(nested(kJsonMaxDepth + 1, true)).error(), Error::ParseError);
}

TEST(JsonUtil, OrderedParseKeepsMemberOrder) {
  // Written without blanks because dump() adds none, so the ordered tree must give back the very
  // same bytes. The names are deliberately out of alphabetical order; the plain tree puts
  // "$schema" first, as $ sorts before letters.
  const std::string text = R"({"type":"object","$schema":"x","properties":{"b":1,"a":[2.5,-3]}})";
  EXPECT_EQ(json_parse_ordered(text)->dump(), text);
  EXPECT_EQ(json_parse(text)->dump(),
            R"({"$schema":"x","properties":{"a":[2.5,-3],"b":1},"type":"object"})");
}

// Objects at any depth in the order they are written, each before the ones it holds; the first
// string member of a name is found wherever it sits and whatever blanks the text has.
TEST(JsonUtil, ObjectsInDocumentOrder) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> ids;        // the "id" members of the objects, in the order visited
    std::optional<std::string> content;  // json_first_string_member(text, "content")
  };
  const std::vector<Case> cases = {
      {"a scalar", "5", {}, std::nullopt},
      {"one object", R"({"id":"a","content":"x"})", {"a"}, "x"},
      {"members in their written order, not sorted",
       R"({"id":"r","z":{"id":"z","content":"first"},"a":{"id":"a","content":"second"}})",
       {"r", "z", "a"},
       "first"},
      {"arrays and nesting",
       R"([{"id":"1","in":[{"id":"2"},[{"id":"3"}]]},{"id":"4"}])",
       {"1", "2", "3", "4"},
       std::nullopt},
      {"pretty-printed chat reply",
       "{\n  \"id\" : \"c\",\n  \"choices\" : [ {\n    \"message\" : { \"role\" : "
       "\"assistant\", \"content\" : \"DECISION: WAIT\\nWHY: \\\"q\\\" \\u00e9\" }\n  } ]\n}",
       {"c"},
       "DECISION: WAIT\nWHY: \"q\" \xC3\xA9"},
      {"a null content is passed over",
       R"({"choices":[{"message":{"content":null,"tool":{"content":"later"}}}]})",
       {},
       "later"},
      {"content of another kind only", R"({"content":7,"x":{"content":["a"]}})", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tree = json_parse_ordered(c.text);
    ASSERT_TRUE(tree) << c.text;
    std::vector<std::string> ids;
    // The pointers refer into tree, which stays alive for the whole loop. Objects without a string
    // "id" are visited but leave no entry, so ids shows the order and not the number of objects.
    for (const OrderedJson* object : json_objects_in_order(*tree)) {
      auto it = object->find("id");
      if (it != object->end() && it->is_string()) ids.push_back(it->get<std::string>());
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(json_first_string_member(*tree, "content"), c.content);
  }
}

TEST(JsonUtil, Getters) {
  auto j = *json_parse(R"({"s":"t","a":[1],"n":null,"executable":true})");
  EXPECT_EQ(*json_get_string(j, "s"), "t");
  EXPECT_EQ(json_get_string(j, "a").error(), Error::BadResponse);
  EXPECT_EQ((*json_get_array(j, "a"))->size(), 1u);
  // A member that is null is still present, unlike the missing one on the next line.
  EXPECT_TRUE((*json_get_field(j, "n"))->is_null());
  EXPECT_EQ(json_get_field(j, "missing").error(), Error::BadResponse);
  EXPECT_EQ(json_get_field(*json_parse("[1]"), "s").error(), Error::BadResponse);
  EXPECT_TRUE(json_get_executable(j));
  // The string "true" is not the boolean, and a value that is no object gives false instead of an
  // error.
  EXPECT_FALSE(json_get_executable(*json_parse(R"({"executable":"true"})")));
  EXPECT_FALSE(json_get_executable(*json_parse("[]")));
}

TEST(JsonUtil, SplitCurlHttpStatus) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, uint16_t>> want;
  };
  // The split comes before the trimming: blanks around 404 are dropped, but a newline after it
  // becomes the last one and leaves no status. Earlier newlines stay in the body. 70000 is decimal
  // but above 65535, the largest u16.
  std::vector<Case> cases = {
      {"{\"a\":1}\n200", std::pair<std::string, uint16_t>{"{\"a\":1}", 200}},
      {"body\n \t404\r\n", std::nullopt},  // the last newline is followed by nothing
      {"body\n \t404 ", std::pair<std::string, uint16_t>{"body", 404}},
      {"line1\nline2\n503", std::pair<std::string, uint16_t>{"line1\nline2", 503}},
      {"no newline", std::nullopt},
      {"body\nabc", std::nullopt},
      {"body\n70000", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = split_curl_http_status(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->body, c.want->first);
      EXPECT_EQ(got->status, c.want->second);
    }
  }
}

TEST(JsonUtil, EscapesAndHeaders) {
  std::string out;
  json_write_escaped(out, "a\tb\"c\x01\x7f/\\\n\r\b\x0c\xc3\xa9");
  EXPECT_EQ(out, "a\\tb\\\"c\\u0001\x7f/\\\\\\n\\r\\u0008\\u000c\xc3\xa9");

  // The escape is exactly six characters with no terminating zero, so six bytes suffice and five
  // fail.
  std::array<char, 6> six;
  EXPECT_EQ(*format_json_unicode_escape(six, 0x1b), "\\u001b");
  std::array<char, 5> five;
  EXPECT_EQ(format_json_unicode_escape(five, 0x1b).error(), Error::NoSpaceLeft);

  std::array<char, 256> buf;
  EXPECT_EQ(*format_bearer_header(buf, "tok"), "Authorization: Bearer tok");
  // The fixed part takes 22 bytes and the token 3, so 24 is one byte short.
  std::array<char, 24> small;
  EXPECT_EQ(format_bearer_header(small, "tok").error(), Error::NoSpaceLeft);
  std::string w;
  write_bearer_auth_header(w, "tok");
  EXPECT_EQ(w, "Authorization: Bearer tok");
}

TEST(JsonUtil, EscapesWithinACapWholeCharactersOnly) {
  struct Case {
    std::string text;
    size_t cap;
    std::string want;
  };
  // The cap counts escaped bytes: a"b needs 1 + 2 = 3 for its first two characters, so a cap of 2
  // stops after the a.
  const Case cases[] = {
      {"lobby", 128, "lobby"},
      {"lobby", 3, "lob"},
      {"a\"b", 2, "a"},  // the escape of " needs two bytes
      {"a\"b", 3, "a\\\""},
      {"a\x01", 6, "a"},  // \u0001 needs six
      {"a\x01", 7, "a\\u0001"},
      {"x\xc3\xa9y", 2, "x"},  // never half a character
      {"x\xc3\xa9y", 3, "x\xc3\xa9"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.cap));
    // The text already in out must survive and count neither toward the cap nor in the returned
    // size.
    std::string out = "{";
    EXPECT_EQ(json_write_escaped_within(out, c.text, c.cap), c.want.size());
    EXPECT_EQ(out, "{" + c.want);
  }
}

TEST(Base64, RoundTripAndRefusals) {
  // Lengths 0 to 6 cover every remainder of a division by 3, and so endings with no, one and two
  // padding characters.
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    SCOPED_TRACE(s);
    std::vector<uint8_t> bytes(s.begin(), s.end());
    auto text = base64_encode(bytes);
    EXPECT_EQ(*base64_decode(text), bytes);
  }
  EXPECT_EQ(base64_encode(std::vector<uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
  // In turn: a length that is no multiple of four, a character outside the alphabet, too much
  // padding, padding at the start, and padding before the end.
  for (std::string bad : {"Zm9", "Zm9v!A==", "Z===", "=m9v", "Zg==Zg=="}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(base64_decode(bad).error(), Error::InvalidBase64);
  }
}

}  // namespace
}  // namespace vmr
