// JSON and HTTP text helpers shared by every caller of an outside service: field getters over
// nlohmann::json that keep u64 values exact, the splitter of curl's HTTP status trailer, the JSON
// string escaper and the bearer-header formatter. Requests themselves go through curl_request.hpp.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_fwd.hpp"

namespace vmr {

// The deepest nesting of arrays and objects a reader accepts: `[[1]]` is two levels. Replies
// never come near it, and code that walks a tree recursively must not meet a hostile depth.
inline constexpr size_t kJsonMaxDepth = 512;

// Parses a whole text. Integers up to 18446744073709551615 stay exact. Error: ParseError, also
// for arrays and objects nested deeper than kJsonMaxDepth.
Result<Json> json_parse(std::string_view text);

// As json_parse, and an object that names a member twice is a ParseError too: a text that says
// two things of one name is read as saying neither.
Result<Json> json_parse_unique(std::string_view text);

// A tree that keeps the members of each object in the order they came, for texts that are passed
// on (an outside server's schemas).
using OrderedJson = nlohmann::ordered_json;

// As json_parse, into an OrderedJson.
Result<OrderedJson> json_parse_ordered(std::string_view text);

// `value` when it is an object and every object inside it at any depth, in document order: an
// object before the ones it holds, and these in the order they are written. For replies whose
// records may sit at any level (a bare array, {"data":[...]}, {"choices":[{"message":...}]}).
// The pointers refer into `value`.
std::vector<const OrderedJson*> json_objects_in_order(const OrderedJson& value);

// The first object of json_objects_in_order(`value`) whose member `name` is a string: that
// string. None when no object has one.
std::optional<std::string> json_first_string_member(const OrderedJson& value,
                                                    std::string_view name);

// The member `name` of an object, of any kind (null included). BadResponse when `value` is not an
// object or lacks the member. The pointer refers into `value`.
Result<const Json*> json_get_field(const Json& value, std::string_view name);
// As json_get_field, and the member must be a string (else BadResponse).
Result<std::string_view> json_get_string(const Json& value, std::string_view name);
// As json_get_field, and the member must be an array (else BadResponse).
Result<const Json*> json_get_array(const Json& value, std::string_view name);

// An integer gives its 64-bit value (the reader keeps every integer up to 18446744073709551615
// exact); anything else, a string of digits and a number beyond 64 bits included, gives 0.
uint64_t json_value_as_u64(const Json& value);

// True only when `value` is an object whose "executable" member is the boolean true.
bool json_get_executable(const Json& value);

// The account data text: the first element of `account`'s "data" array ([text, encoding]), which
// must be a string. BadResponse when "data" is missing, not an array, empty, or starts otherwise.
Result<std::string_view> json_get_account_data(const Json& account);

// A curl output ("-w" "\n%{http_code}") split at its last newline.
struct HttpReply {
  std::string body;
  uint16_t status = 0;
};

// Nothing when there is no newline or the text after the last one, trimmed of spaces, tabs,
// carriage returns and newlines, is empty or not a decimal u16.
std::optional<HttpReply> split_curl_http_status(std::string_view text);

// The JSON string escapers. Each writes the inside of a JSON string (no quotes), `"` and `\` as
// \" and \\, and differs only in what it does with control bytes and with bytes that are not
// well-formed UTF-8:
//
//   JsonControls   \t        \n \r     \b \f      other controls
//   Escaped        \t        \n \r     \u00XX     \u00XX
//   AllNamed       \t        \n \r     \b \f      \u00XX     (what JSON.stringify writes)
//   TextOnly       \t        \n \r     dropped    dropped
//   LineBreaks     dropped   \n \r     dropped    dropped
//   AsSpace        space     spaces    \u00XX     \u00XX
enum class JsonControls : uint8_t { Escaped, AllNamed, TextOnly, LineBreaks, AsSpace };

struct JsonEscape {
  JsonControls controls = JsonControls::Escaped;
  // On: a byte that is not part of well-formed UTF-8 becomes U+FFFD, so the result is valid
  // UTF-8 whatever came in (what a relay accepts). Off: every byte from 0x20 up is copied.
  bool checked_utf8 = false;
};

// Appends the escape of the character that starts at text[i] (a byte and, when it leads a UTF-8
// sequence, the bytes of that sequence) and returns how many bytes of `text` it spans.
size_t json_escape_next(std::string& out, std::string_view text, size_t i, JsonEscape style = {});

// Appends `text` escaped. With the default style: \t \n \r \\ \" by name, other bytes below 0x20
// as \u00XX, everything else (0x7F and UTF-8 included) unchanged.
void json_write_escaped(std::string& out, std::string_view text, JsonEscape style = {});
std::string json_escaped(std::string_view text, JsonEscape style = {});

// Whole characters only, cut between them: the next character is taken while at most `mark`
// bytes have been appended and only when its escape still ends within `limit`. Returns the bytes
// appended.
size_t json_write_escaped_bounded(std::string& out, std::string_view text, size_t mark,
                                  size_t limit, JsonEscape style = {});

// As json_write_escaped, but whole characters only while the escaped text stays within
// `max_bytes`: it stops before the first character (a UTF-8 sequence, or a byte with its escape)
// that would not fit. Returns the bytes appended.
size_t json_write_escaped_within(std::string& out, std::string_view text, size_t max_bytes);

// "\u" and `byte` as four lower-case hex digits, written into `buf`. NoSpaceLeft when `buf` holds
// fewer than six bytes. The view points into `buf`.
Result<std::string_view> format_json_unicode_escape(std::span<char> buf, uint8_t byte);
void write_json_unicode_escape(std::string& out, uint8_t byte);

// "Authorization: Bearer " followed by `token`, written into `buf`. NoSpaceLeft when it does not
// fit. The view points into `buf`.
Result<std::string_view> format_bearer_header(std::span<char> buf, std::string_view token);
void write_bearer_auth_header(std::string& out, std::string_view token);

}  // namespace vmr
