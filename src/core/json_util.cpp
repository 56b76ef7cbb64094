/*
 * Parses JSON into nlohmann trees with a depth limit, reads checked fields out of those trees, and
 * writes text back out as escaped JSON. The three parse functions share one SAX builder, and its
 * refusals and syntax errors come back as the same error result. The accessors build on one
 * another and return pointers or views into the caller's tree, so that tree must outlive them,
 * unchanged. The escape writers run through one function that handles a single character per call,
 * and they append to the caller's string. The rest splits a status line off curl output and
 * formats a bearer header.
 */
#include "core/json_util.hpp"

#include <charconv>
#include <set>

#include "core/sanitize.hpp"

namespace vmr {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kBearerPrefix = "Authorization: Bearer ";

// nlohmann's own tree builder, stopping the parse at an array or object that would open deeper
// than kJsonMaxDepth. The parser itself keeps its nesting on the heap; the limit protects the
// recursive walks over the tree (copies, comparisons, dumps) and the callers' own.
template <class JsonT>
class DepthLimitedBuilder {
 public:
  using Json = JsonT;
  // With `unique_members`, an object that names a member twice stops the parse.
  explicit DepthLimitedBuilder(Json& out, bool unique_members = false)
      : builder_(out, /*allow_exceptions=*/false), unique_members_(unique_members) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return builder_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return builder_.string(value); }
  bool binary(Json::binary_t& value) { return builder_.binary(value); }
  // Returning false from a SAX callback makes nlohmann stop, so with unique members {"a":1,"a":2}
  // fails at the second "a". The insert comes first because the name must be recorded before the
  // builder gets hold of the string.
  bool key(Json::string_t& value) {
    // Keys come only inside an object, so the innermost set is that object's.
    if (unique_members_ && !members_.back().insert(value).second) return false;
    return builder_.key(value);
  }
  // The depth check comes first, so a refused object reaches neither the name sets nor the
  // builder. Otherwise each object pushes one empty set, which end_object pops, keeping sets and
  // open objects paired.
  bool start_object(std::size_t size) {
    if (!open()) return false;
    if (unique_members_) members_.emplace_back();
    return builder_.start_object(size);
  }
  bool end_object() {
    if (unique_members_) members_.pop_back();
    return close() && builder_.end_object();
  }
  bool start_array(std::size_t size) { return open() && builder_.start_array(size); }
  bool end_array() { return close() && builder_.end_array(); }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& error) {
    return builder_.parse_error(position, token, error);
  }

 private:
  // Counts the container being opened, so exactly kJsonMaxDepth nested ones pass and the next is
  // refused. The count is not taken back on refusal, since the parse ends there.
  bool open() { return ++depth_ <= kJsonMaxDepth; }
  // Always true, so that it can be chained with && before the builder's own call.
  bool close() {
    --depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> builder_;
  size_t depth_ = 0;  // arrays and objects open at this point
  bool unique_members_;
  std::vector<std::set<typename Json::string_t>> members_;  // of each object open, innermost last
};

// The builder writes into j by reference, so j is declared first and outlives it. On failure the
// partly built tree is dropped and only ParseError is returned, without position or message.
template <class JsonT>
Result<JsonT> parse_depth_limited(std::string_view text, bool unique_members = false) {
  JsonT j;
  DepthLimitedBuilder<JsonT> builder(j, unique_members);
  if (!JsonT::sax_parse(text, &builder)) return fail(Error::ParseError);
  return j;
}

}  // namespace

Result<Json> json_parse(std::string_view text) { return parse_depth_limited<Json>(text); }

Result<Json> json_parse_unique(std::string_view text) {
  return parse_depth_limited<Json>(text, /*unique_members=*/true);
}

Result<OrderedJson> json_parse_ordered(std::string_view text) {
  return parse_depth_limited<OrderedJson>(text);
}

namespace {

// Adds an object before going into its members, so outer objects precede inner ones:
// {"a":{"b":{}},"c":{}} gives the root, then a, b and c. Arrays are walked but not added
// themselves.
void collect_objects(const OrderedJson& value, std::vector<const OrderedJson*>& out) {
  if (value.is_object()) out.push_back(&value);
  if (!value.is_structured()) return;
  // The tree's depth is bounded by the reader (kJsonMaxDepth), so recursion stays shallow.
  for (const OrderedJson& inner : value) collect_objects(inner, out);
}

}  // namespace

// The pointers refer into `value` and dangle once that tree is changed or destroyed.
std::vector<const OrderedJson*> json_objects_in_order(const OrderedJson& value) {
  std::vector<const OrderedJson*> out;
  collect_objects(value, out);
  return out;
}

// A member of that name that is not a string does not end the search: in {"k":1,"x":{"k":"v"}} the
// root's number is passed over and "v" is returned. The result is a copy, independent of the tree.
std::optional<std::string> json_first_string_member(const OrderedJson& value,
                                                    std::string_view name) {
  for (const OrderedJson* object : json_objects_in_order(value)) {
    auto it = object->find(name);
    if (it != object->end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

// A value that is not an object and a missing member give the same BadResponse, so callers cannot
// tell them apart. A member that is null counts as found.
Result<const Json*> json_get_field(const Json& value, std::string_view name) {
  if (!value.is_object()) return fail(Error::BadResponse);
  auto it = value.find(name);
  if (it == value.end()) return fail(Error::BadResponse);
  return &*it;
}

// The view points at the string stored in the tree, without a copy.
Result<std::string_view> json_get_string(const Json& value, std::string_view name) {
  auto field = json_get_field(value, name);
  if (!field) return fail(field.error());
  if (!(*field)->is_string()) return fail(Error::BadResponse);
  return std::string_view((*field)->get_ref<const std::string&>());
}

Result<const Json*> json_get_array(const Json& value, std::string_view name) {
  auto field = json_get_field(value, name);
  if (!field) return fail(field.error());
  if (!(*field)->is_array()) return fail(Error::BadResponse);
  return *field;
}

// A negative integer is converted modulo 2^64, so -2 becomes 18446744073709551614. Floats give 0,
// including integers too large for 64 bits, which nlohmann stores as floats, and so does anything
// that is not a number.
uint64_t json_value_as_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
  return 0;
}

// Only a real boolean true counts; a missing member, the string "true" or the number 1 gives
// false.
bool json_get_executable(const Json& value) {
  if (!value.is_object()) return false;
  auto it = value.find("executable");
  return it != value.end() && it->is_boolean() && it->get<bool>();
}

// Takes the first element of the "data" array and ignores the others. The empty check must come
// before the index, because nlohmann's const operator[] does not check bounds.
Result<std::string_view> json_get_account_data(const Json& account) {
  auto data = json_get_array(account, "data");
  if (!data) return fail(data.error());
  if ((*data)->empty() || !(**data)[0].is_string()) return fail(Error::BadResponse);
  return std::string_view((**data)[0].get_ref<const std::string&>());
}

// Expects the status code alone after the last newline: "a\nb\n200" gives the body "a\nb" and code
// 200. With a newline after the code, the last line is empty and the result is nullopt.
std::optional<HttpReply> split_curl_http_status(std::string_view text) {
  size_t nl = text.rfind('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view status = text.substr(nl + 1);
  constexpr std::string_view kBlank = " \t\r\n";
  size_t first = status.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return std::nullopt;
  status = status.substr(first, status.find_last_not_of(kBlank) - first + 1);
  uint16_t code = 0;
  auto [end, ec] = std::from_chars(status.data(), status.data() + status.size(), code);
  // from_chars stops at the first non-digit, so the end check refuses "200 OK". A number above
  // 65535 sets ec and is refused too.
  if (ec != std::errc{} || end != status.data() + status.size()) return std::nullopt;
  return HttpReply{std::string(text.substr(0, nl)), code};
}

namespace {

// U+FFFD, written for each byte that is not part of well-formed UTF-8.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

void escape_control(std::string& out, uint8_t c, JsonControls controls) {
  const bool text_break = c == '\t' || c == '\n' || c == '\r';
  switch (controls) {
    case JsonControls::TextOnly:
      if (!text_break) return;
      break;
    case JsonControls::LineBreaks:
      if (c != '\n' && c != '\r') return;
      break;
    case JsonControls::AsSpace:
      if (text_break) {
        out += ' ';
        return;
      }
      write_json_unicode_escape(out, c);
      return;
    case JsonControls::AllNamed:
      if (c == '\b') {
        out += "\\b";
        return;
      }
      if (c == '\f') {
        out += "\\f";
        return;
      }
      break;
    case JsonControls::Escaped:
      break;
  }
  if (c == '\t') {
    out += "\\t";
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else {
    write_json_unicode_escape(out, c);
  }
}

}  // namespace

// Writes the character at i and returns how many input bytes it used, always at least 1, so loops
// over it advance. It needs i < text.size(). The output may be longer than the input, or empty for
// a dropped control byte.
size_t json_escape_next(std::string& out, std::string_view text, size_t i, JsonEscape style) {
  const auto c = static_cast<uint8_t>(text[i]);
  if (c < 0x20) {
    escape_control(out, c, style.controls);
    return 1;
  }
  if (c == '"' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
    return 1;
  }
  if (c < 0x80) {
    out += static_cast<char>(c);
    return 1;
  }
  if (style.checked_utf8) {
    const size_t length = utf8_sequence_length(text.substr(i));
    if (length == 0) {
      // Only one byte is used up, so the next call looks afresh at the byte after it.
      out += kReplacementCharacter;
      return 1;
    }
    out.append(text.substr(i, length));
    return length;
  }
  // Without checking, the lead byte and all continuation bytes after it are copied in one step, so
  // a bounded writer keeps or drops them together. E2 82 AC is copied whole and 3 is returned.
  size_t end = i + 1;
  while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) ++end;
  out.append(text.substr(i, end - i));
  return end - i;
}

void json_write_escaped(std::string& out, std::string_view text, JsonEscape style) {
  for (size_t i = 0; i < text.size();) i += json_escape_next(out, text, i, style);
}

std::string json_escaped(std::string_view text, JsonEscape style) {
  std::string out;
  // An eighth extra leaves room for a few escapes; the string still grows if more are needed.
  out.reserve(text.size() + text.size() / 8);
  json_write_escaped(out, text, style);
  return out;
}

// Both bounds count bytes added by this call, not what `out` already held. Writing stops once more
// than `mark` bytes are added, and a character that would pass `limit` is taken back whole, so no
// escape is cut. With mark 4 and limit 6, after "abcd" a quote still fits as two bytes, while a
// three-byte character is removed. The return value is bytes written, not input used.
size_t json_write_escaped_bounded(std::string& out, std::string_view text, size_t mark,
                                  size_t limit, JsonEscape style) {
  const size_t start = out.size();
  for (size_t i = 0; i < text.size() && out.size() - start <= mark;) {
    const size_t before = out.size();
    const size_t used = json_escape_next(out, text, i, style);
    if (out.size() - start > limit) {
      out.resize(before);
      break;
    }
    i += used;
  }
  return out.size() - start;
}

// With both bounds equal, as much as fits is written: for max_bytes 3, ab"c gives just ab, because
// the escaped quote would make 4 bytes.
size_t json_write_escaped_within(std::string& out, std::string_view text, size_t max_bytes) {
  return json_write_escaped_bounded(out, text, max_bytes, max_bytes);
}

Result<std::string_view> format_json_unicode_escape(std::span<char> buf, uint8_t byte) {
  if (buf.size() < 6) return fail(Error::NoSpaceLeft);
  buf[0] = '\\';
  buf[1] = 'u';
  buf[2] = '0';
  buf[3] = '0';
  // The high four bits pick the first digit and the low four the second, so 0x1f ends in "1f".
  buf[4] = kHexDigits[byte >> 4];
  buf[5] = kHexDigits[byte & 15];
  return std::string_view(buf.data(), 6);
}

void write_json_unicode_escape(std::string& out, uint8_t byte) {
  std::array<char, 6> buf;
  // The buffer holds exactly the six bytes needed, so the result can be dereferenced unchecked.
  out += *format_json_unicode_escape(buf, byte);
}

// Nothing is written unless prefix and token both fit, and no terminating zero is added, so
// callers must use the returned view's length.
Result<std::string_view> format_bearer_header(std::span<char> buf, std::string_view token) {
  size_t len = kBearerPrefix.size() + token.size();
  if (buf.size() < len) return fail(Error::NoSpaceLeft);
  std::copy(kBearerPrefix.begin(), kBearerPrefix.end(), buf.begin());
  std::copy(token.begin(), token.end(), buf.begin() + kBearerPrefix.size());
  return std::string_view(buf.data(), len);
}

void write_bearer_auth_header(std::string& out, std::string_view token) {
  out += kBearerPrefix;
  out += token;
}

}  // namespace vmr
