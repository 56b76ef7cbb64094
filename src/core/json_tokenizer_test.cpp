// The streaming tokenizer on its own: the events of a text, fed whole or cut after every byte,
// rebuild the tree nlohmann parses from it (every key and string decoded, every number as
// json_value_as_u64 reads it), it refuses what nlohmann refuses, and texts are kept up to their
// bounds.
#include "core/json_tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmr {
namespace {

// Builds a tree from the events, and writes them to a log.
struct Rebuild {
  Json root;
  std::vector<Json*> open;  // the open containers, innermost last
  std::string member;       // the key of the member being read
  JsonText text{.max = 1 << 20};
  std::string log;

  void place(Json value) {
    if (open.empty()) {
      root = std::move(value);
    } else if (open.back()->is_object()) {
      (*open.back())[member] = std::move(value);
    } else {
      open.back()->push_back(std::move(value));
    }
  }
  // Where the value just placed lives.
  Json* last() {
    if (open.empty()) return &root;
    if (open.back()->is_object()) return &(*open.back())[member];
    return &open.back()->back();
  }

  void begin_container(JsonKind kind) {
    log += kind == JsonKind::Object ? "{" : "[";
    place(kind == JsonKind::Object ? Json::object() : Json::array());
    open.push_back(last());
  }
  void end_container() {
    log += open.back()->is_object() ? "}" : "]";
    open.pop_back();
  }
  void key(const JsonText& k) {
    log += "k:" + (k.over ? "+" : k.text) + " ";
    member = k.text;
  }
  JsonText* begin_string() { return &text; }
  void end_string() {
    log += "s:" + (text.over ? "+" : text.text) + " ";
    place(text.text);
  }
  void number(uint64_t n) {
    log += "n:" + std::to_string(n) + " ";
    place(n);
  }
  void literal(JsonKind kind) {
    log += kind == JsonKind::True ? "t " : kind == JsonKind::False ? "f " : "z ";
    place(kind == JsonKind::True ? Json(true) : kind == JsonKind::False ? Json(false) : Json());
  }
};
static_assert(JsonHandler<Rebuild>);

// The tree with every number as json_value_as_u64 reads it.
Json numbers_as_u64(const Json& j) {
  if (j.is_number()) return json_value_as_u64(j);
  if (j.is_object()) {
    Json out = Json::object();
    for (const auto& member : j.items()) out[member.key()] = numbers_as_u64(member.value());
    return out;
  }
  if (j.is_array()) {
    Json out = Json::array();
    for (const auto& v : j) out.push_back(numbers_as_u64(v));
    return out;
  }
  return j;
}

struct Read {
  bool ok = false;
  Json tree;
  std::string log;
};

// `text` fed in pieces of `piece` bytes (0: whole).
Read tokenize(std::string_view text, size_t piece, size_t key_max = 1 << 20) {
  Rebuild handler;
  JsonTokenizer<Rebuild> tokenizer(handler, key_max);
  tokenizer.reset();
  if (piece == 0) {
    tokenizer.feed(text);
  } else {
    for (size_t at = 0; at < text.size(); at += piece) tokenizer.feed(text.substr(at, piece));
  }
  Read r;
  r.ok = tokenizer.finish();
  r.tree = std::move(handler.root);
  r.log = std::move(handler.log);
  return r;
}

TEST(JsonTokenizer, RebuildsWhatTheTreeParses) {
  const std::vector<std::string> texts = {
      R"({"a":[1,-2,3.5,1e2,"x",true,false,null],"b":{"c":{}},"d":[]})",
      R"([{"k":"v"},{"k":"w","k":"last"}])",
      R"("\"\\\/\b\f\n\r\t \u0041\u00e9\u20ac\ud83d\ude80")",
      "\"é ✓ 🚀\"",
      R"({"\u0065scaped key":1,"":2})",
      "\xEF\xBB\xBF {\"bom\":1} \r\n",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "-0",
      "1.7976931348623157e308",
      R"([0,0.0,1E+2,2e-2,0e5])",
      // Refused, as by nlohmann.
      "1e309",
      "",
      " ",
      "[1,]",
      R"({"a" 1})",
      R"({"a":1,})",
      "[1 2]",
      "01",
      "1.",
      "-",
      "tru",
      "nul",
      "[1]]",
      "{}{}",
      R"("\ud83d")",
      R"("\ude80")",
      R"("\x")",
      "\"\xC0\x80\"",
      "\"a\x01\"",
      "\"open",
      "\xEF\xBB",
      std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']'),
      std::string(kJsonMaxDepth + 1, '[') + std::string(kJsonMaxDepth + 1, ']'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    auto tree = json_parse(text);
    for (size_t piece : {size_t{0}, size_t{1}, size_t{3}}) {
      SCOPED_TRACE(piece);
      const Read got = tokenize(text, piece);
      ASSERT_EQ(got.ok, tree.has_value());
      if (tree) {
        EXPECT_EQ(got.tree, numbers_as_u64(*tree));
      }
    }
  }
}

// The events in order, keys and texts past their bounds marked ("+"), and nothing after a fault.
TEST(JsonTokenizer, EventsInOrderAndBounds) {
  struct Case {
    std::string text;
    size_t key_max;
    std::string log;
    bool ok;
  };
  const std::vector<Case> cases = {
      {R"({"abcd":[1,"x",true],"abcde":null,"ab\u0063d":{}})", 4,
       "{k:abcd [n:1 s:x t ]k:+ z k:abcd {}}", true},
      {R"([1,"a",x,2])", 4, "[n:1 s:a ", false},
      {R"({"a":1 "b":2})", 4, "{k:a n:1 ", false},
      {R"(-12.5e3)", 4, "n:0 ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (size_t piece : {size_t{0}, size_t{1}}) {
      const Read got = tokenize(c.text, piece, c.key_max);
      EXPECT_EQ(got.ok, c.ok);
      EXPECT_EQ(got.log, c.log);
    }
  }
  // A string value past its handler's bound.
  Rebuild handler;
  handler.text.max = 3;
  JsonTokenizer<Rebuild> tokenizer(handler, 8);
  tokenizer.reset();
  tokenizer.feed(R"(["abc",)");
  tokenizer.feed(R"("ab)");
  tokenizer.feed(R"(cd"])");
  EXPECT_TRUE(tokenizer.finish());
  EXPECT_EQ(handler.log, "[s:abc s:+ ]");
}

}  // namespace
}  // namespace vmr
