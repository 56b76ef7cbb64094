#include "core/program_accounts_reply.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base64.hpp"
#include "core/json_util.hpp"

namespace vmr {
namespace {

// ---- Tree reading --------------------------------------------------------------------------

// One element: the entry, nothing when it is to be skipped, or the error that fails the call.
// The members are judged in a fixed order, and an element is skipped as soon as one of them does
// not decode: the members after it are then not looked at.
Result<std::optional<ProgramAccount>> tree_element(const Json& element) {
  auto pubkey_text = json_get_string(element, "pubkey");
  if (!pubkey_text) return fail(pubkey_text.error());
  auto pubkey = pubkey_from_base58(*pubkey_text);
  if (!pubkey) return std::nullopt;
  auto account = json_get_field(element, "account");
  if (!account) return fail(account.error());
  const Json& a = **account;
  auto lamports = json_get_field(a, "lamports");
  if (!lamports) return fail(lamports.error());
  auto owner_text = json_get_string(a, "owner");
  if (!owner_text) return fail(owner_text.error());
  auto owner = pubkey_from_base58(*owner_text);
  if (!owner) return std::nullopt;
  auto text = json_get_account_data(a);
  if (!text) return fail(text.error());
  auto data = base64_decode(*text);
  if (!data) return std::nullopt;
  auto rent_epoch = json_get_field(a, "rentEpoch");
  if (!rent_epoch) return fail(rent_epoch.error());

  ProgramAccount entry;
  entry.lamports = json_value_as_u64(**lamports);
  entry.data = std::move(*data);
  entry.rent_epoch = json_value_as_u64(**rent_epoch);
  entry.owner = *owner;
  entry.executable = json_get_executable(a);
  entry.pubkey = *pubkey;
  return entry;
}

// ---- Incremental reading -------------------------------------------------------------------
//
// The reader is a JSON tokenizer and parser in one state machine that keeps its place between
// pieces: every token (string, number, literal) can be cut anywhere, even inside an escape or a
// UTF-8 sequence, and resumes where it stopped. Nothing is looked up afterwards, so each value
// is given a role when it begins, from where it stands (the member of the root named "result",
// an element of that array, its "account", ...), and the role says what is kept of it.

// The decimal digits of 2^1024 - 2^970, the midpoint between the largest double and 2^1024. A
// decimal at or above it rounds to infinity (the tie goes to the even neighbour, 2^1024), and
// nlohmann refuses the body as a number overflow; anything below it is a finite double.
constexpr std::string_view kDoubleOverflow =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797"
    "75872070963302864166928879109465555478519404026306574886715058206819089020007083836762738548"
    "45817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711"
    "559699508093042880177904174497792";
static_assert(kDoubleOverflow.size() == 309);

// Longest texts kept: a key longer than any the reader looks for cannot be one of them, and an
// address longer than base58 gives 32 bytes cannot decode.
constexpr size_t kKeyKept = 16;
constexpr size_t kAddressKept = kPubkeyBase58Max + 1;
constexpr size_t kDataTextKept = (kMaxAccountDataSize + 2) / 3 * 4;

// What a value is to the reply, decided when it begins.
enum class Role : uint8_t {
  Other,       // read for its syntax only
  Root,        // the whole body
  Result,      // the root's "result"
  Element,     // an element of the "result" array
  Pubkey,      // an element's "pubkey"
  Account,     // an element's "account"
  Lamports,    // the account's "lamports", "owner", "data", "rentEpoch", "executable"
  Owner,       //
  Data,        //
  RentEpoch,   //
  Executable,  //
  DataText,    // the first element of the "data" array
};

enum class Kind : uint8_t { Object, Array, String, Number, True, False, Null };

// Where the tokenizer stands between two bytes.
enum class Step : uint8_t {
  Bom,           // at the very first byte, which may open a UTF-8 byte-order mark
  BomB,          // after 0xEF
  BomC,          // after 0xEF 0xBB
  Value,         // a value must come
  ValueOrClose,  // just after '[': a value or ']'
  KeyOrClose,    // just after '{': a key or '}'
  Key,           // after ',' in an object
  Colon,         // after a key
  AfterValue,    // after a value inside an array or object: ',' or the closing bracket
  Done,          // after the root value: only blanks may follow
  String,        // inside a string (StringStep says where)
  Number,        // inside a number (NumberStep says where)
  Literal,       // inside true, false or null
  Failed,        // the body is not JSON (or too deep): the rest is ignored
};

enum class StringStep : uint8_t {
  Plain,         // ordinary characters
  Escape,        // after '\'
  Hex,           // inside the four digits of \uXXXX
  LowBackslash,  // after a high surrogate, which only a \u low surrogate may follow
  LowU,          // after its '\'
  LowHex,        // inside the low surrogate's digits
  Utf8,          // inside a multi-byte UTF-8 sequence
};

// The JSON number grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
enum class NumberStep : uint8_t {
  Minus,    // after '-': a digit must come
  Zero,     // the integer part is "0"
  Int,      // in the integer digits
  Dot,      // after '.': a digit must come
  Frac,     // in the fraction digits
  ExpMark,  // after 'e' or 'E': a sign or a digit must come
  ExpSign,  // after the exponent's sign: a digit must come
  Exp,      // in the exponent digits
};

// Whether `text` is the literal `name`: with the length known here the compiler compares in a
// few instructions rather than a call, and keys are compared for every member of every element.
template <size_t N>
bool is_name(std::string_view text, const char (&name)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), name, N - 1) == 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The end of the run of bytes at `p` that a string holds as they are: everything but '"', '\',
// control bytes and bytes of multi-byte UTF-8 sequences. Account data is long base64 text, made
// only of such bytes, so this loop carries most of the reply.
const char* plain_run_end(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed compare: bytes from 0x80 up are negative, so below 0x20 as well.
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmplt_epi8(v, space));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++p;
  }
  return p;
}

// A text kept from a string value, up to a bound.
struct KeptText {
  std::string text;
  bool over = false;  // the string was longer than the bound: `text` holds only its start
  void clear() {
    text.clear();
    over = false;
  }
};

// Whether a string member was absent, of another kind, or a string (in KeptText).
enum class Presence : uint8_t { Missing, Other, String };

// What is known of an element's "account" member. A member given twice counts with its last
// value, as in the tree: each new one overwrites what the last one left.
struct AccountSeen {
  bool present = false;
  bool is_object = false;
  bool has_lamports = false;
  bool has_rent_epoch = false;
  bool executable = false;
  uint64_t lamports = 0;
  uint64_t rent_epoch = 0;
  Presence owner = Presence::Missing;
  // "data": Missing, Other (not an array, empty, or its first element not a string), String.
  Presence data = Presence::Missing;
  bool data_opened = false;  // "data" is an array whose first element has not come yet
  KeptText owner_text;
  KeptText data_text;

  // Forgets everything but the capacity of the texts.
  void reset() {
    present = is_object = has_lamports = has_rent_epoch = executable = data_opened = false;
    lamports = rent_epoch = 0;
    owner = data = Presence::Missing;
    owner_text.clear();
    data_text.clear();
  }
};

struct ElementSeen {
  bool is_object = false;
  Presence pubkey = Presence::Missing;
  KeptText pubkey_text;
  AccountSeen account;
};

// One open array or object.
struct Frame {
  Role role = Role::Other;   // of the array or object itself, for when it ends
  Role inner = Role::Other;  // what it is to its members: Other when its kind is not the one
                             // its role wants (a "result" that is not an array, ...)
  bool is_object = false;
  bool has_items = false;  // a value has been read inside it
};

// What a number's text comes to: the integer nlohmann keeps exactly, or a double whose only use
// here is whether it is finite.
struct NumberSeen {
  NumberStep step = NumberStep::Minus;
  bool negative = false;
  bool fractional = false;      // a fraction or an exponent: a double, never an integer
  bool magnitude_over = false;  // the integer digits passed 2^64 - 1
  uint64_t magnitude = 0;
  // For the double: the decimal exponent of the first significant digit, found from the length
  // of the integer part or the zeros that open the fraction, and the first 309 significant
  // digits, which are all that can decide whether the value reaches kDoubleOverflow.
  bool significant = false;  // a digit other than 0 has come
  int64_t int_digits = 0;    // digits of a non-zero integer part
  int64_t frac_zeros = 0;    // zeros after '.' before the first significant digit (integer 0)
  bool exp_negative = false;
  int64_t exponent = 0;  // saturates: far beyond any double either way
  size_t lead_size = 0;
  std::array<char, kDoubleOverflow.size()> lead{};

  // Back to a fresh number. `lead` is read only below lead_size, so it is left as it is: clearing
  // its 309 bytes for every number of a reply would cost more than reading the number.
  void reset() {
    step = NumberStep::Minus;
    negative = fractional = magnitude_over = significant = exp_negative = false;
    magnitude = 0;
    int_digits = frac_zeros = exponent = 0;
    lead_size = 0;
  }
  void digit(char c) {
    if (c != '0') significant = true;
    if (significant && lead_size < lead.size()) lead[lead_size++] = c;
  }
  // The value as json_value_as_u64 reads it, or nothing when it is not finite as a double.
  std::optional<uint64_t> value() const {
    if (!fractional && !magnitude_over) {
      if (!negative) return magnitude;
      // An integer from -2^63 up is kept as int64 and wraps around to u64.
      if (magnitude <= (uint64_t{1} << 63)) return uint64_t{0} - magnitude;
    }
    // Any other number is a double, which json_value_as_u64 reads as 0.
    if (!significant) return 0;
    constexpr int64_t kSaturated = int64_t{1} << 50;
    const int64_t first = int_digits > 0 ? int_digits - 1 : -(frac_zeros + 1);
    const int64_t e10 = first + (exp_negative ? -exponent : exponent);
    if (exponent >= kSaturated) return exp_negative ? std::optional<uint64_t>(0) : std::nullopt;
    if (e10 < 308) return 0;
    if (e10 > 308) return std::nullopt;
    // 309 digits before the decimal point: compare them, zero-filled, with the midpoint.
    for (size_t i = 0; i < kDoubleOverflow.size(); ++i) {
      const char d = i < lead_size ? lead[i] : '0';
      if (d != kDoubleOverflow[i])
        return d < kDoubleOverflow[i] ? std::optional<uint64_t>(0) : std::nullopt;
    }
    return std::nullopt;
  }
};

}  // namespace

struct ProgramAccountsReader::State {
  State(const Pubkey& id, ProgramAccountSink& s)
      : program_id(id), program_text(to_base58(id)), sink(s) {}

  // ---- The outcome -----------------------------------------------------------------------

  const Pubkey program_id;
  const std::string program_text;
  ProgramAccountSink& sink;

  bool root_is_object = false;
  bool result_seen = false;
  bool result_is_array = false;
  std::optional<Error> result_error;  // of the first element that failed
  size_t element_index = 0;           // elements of "result" read so far, skipped ones included
  ElementSeen element;
  std::vector<uint8_t> data;  // the decoded data of the element handed over

  // ---- The tokenizer ---------------------------------------------------------------------

  Step step = Step::Bom;
  std::vector<Frame> frames;    // the open arrays and objects, innermost last
  Role key_role = Role::Other;  // of the value after the key just read

  // The string being read.
  StringStep string_step = StringStep::Plain;
  bool string_is_key = false;
  Role string_role = Role::Other;
  KeptText key;
  KeptText* kept = nullptr;  // where its characters go; nothing when only its syntax matters
  size_t kept_max = 0;
  uint8_t utf8_left = 0;                      // continuation bytes still to come
  uint8_t utf8_low = 0x80, utf8_high = 0xBF;  // the range the next one must lie in
  uint8_t hex_count = 0;
  uint32_t hex = 0;
  uint32_t high_surrogate = 0;

  NumberSeen number;
  Role number_role = Role::Other;

  std::string_view literal_rest;  // what is left of "true", "false" or "null"
  Role literal_role = Role::Other;

  void reset() {
    root_is_object = result_seen = result_is_array = false;
    result_error.reset();
    element_index = 0;
    step = Step::Bom;
    frames.clear();
    kept = nullptr;
    sink.restart();
  }

  void fault() { step = Step::Failed; }

  // ---- Roles -------------------------------------------------------------------------------

  // The role of a value that begins now, from the innermost open array or object.
  Role next_role() const {
    if (frames.empty()) return Role::Root;
    const Frame& f = frames.back();
    if (f.is_object) return key_role;
    if (f.inner == Role::Result) return Role::Element;
    if (f.inner == Role::Data && !f.has_items) return Role::DataText;
    return Role::Other;
  }

  // The role a key gives its value inside the object `f`.
  static Role role_of_key(const Frame& f, const KeptText& k) {
    if (k.over) return Role::Other;
    const std::string_view name = k.text;
    switch (f.inner) {
      case Role::Root:
        return is_name(name, "result") ? Role::Result : Role::Other;
      case Role::Element:
        if (is_name(name, "pubkey")) return Role::Pubkey;
        return is_name(name, "account") ? Role::Account : Role::Other;
      case Role::Account:
        if (is_name(name, "lamports")) return Role::Lamports;
        if (is_name(name, "owner")) return Role::Owner;
        if (is_name(name, "data")) return Role::Data;
        if (is_name(name, "rentEpoch")) return Role::RentEpoch;
        return is_name(name, "executable") ? Role::Executable : Role::Other;
      default:
        return Role::Other;
    }
  }

  // What a value's beginning tells, before any of its content is read; gives the role the value
  // has for its members. Only an object keeps Root, Element or Account for them, and only an
  // array Result or Data: a value of another kind in those places is judged when the element
  // that holds it is, by what was noted here.
  Role begin(Role role, Kind kind) {
    AccountSeen& a = element.account;
    switch (role) {
      case Role::Root:
        root_is_object = kind == Kind::Object;
        return root_is_object ? Role::Root : Role::Other;
      case Role::Result:
        // The last "result" counts: what an earlier one gave is dropped.
        if (result_seen) sink.restart();
        result_seen = true;
        result_is_array = kind == Kind::Array;
        result_error.reset();
        element_index = 0;
        return result_is_array ? Role::Result : Role::Other;
      case Role::Element:
        element.is_object = kind == Kind::Object;
        element.pubkey = Presence::Missing;
        a.reset();
        return element.is_object ? Role::Element : Role::Other;
      case Role::Pubkey:
        element.pubkey = kind == Kind::String ? Presence::String : Presence::Other;
        element.pubkey_text.clear();
        return role;
      case Role::Account:
        a.reset();
        a.present = true;
        a.is_object = kind == Kind::Object;
        return a.is_object ? Role::Account : Role::Other;
      case Role::Lamports:
        a.has_lamports = true;
        a.lamports = 0;
        return role;
      case Role::RentEpoch:
        a.has_rent_epoch = true;
        a.rent_epoch = 0;
        return role;
      case Role::Executable:
        a.executable = kind == Kind::True;
        return role;
      case Role::Owner:
        a.owner = kind == Kind::String ? Presence::String : Presence::Other;
        a.owner_text.clear();
        return role;
      case Role::Data:
        // An array decides only with its first element; an empty one stays Other.
        a.data = Presence::Other;
        a.data_opened = kind == Kind::Array;
        a.data_text.clear();
        return a.data_opened ? Role::Data : Role::Other;
      case Role::DataText:
        a.data = kind == Kind::String ? Presence::String : Presence::Other;
        a.data_opened = false;
        return role;
      case Role::Other:
        return role;
    }
    return role;
  }

  // A value has ended: its place in the enclosing array or object is taken.
  void end_value(Role role) {
    if (role == Role::Element) judge_element();
    if (frames.empty()) {
      step = Step::Done;
      return;
    }
    frames.back().has_items = true;
    step = Step::AfterValue;
  }

  // ---- Elements ----------------------------------------------------------------------------

  // An element of "result" has closed: it is judged as tree_element judges it, and handed over
  // when it decodes. A value of another kind than an object is judged here too.
  void judge_element() {
    if (result_error) return;
    const size_t index = element_index++;
    const auto bad = [this] { result_error = Error::BadResponse; };
    if (!element.is_object || element.pubkey != Presence::String) return bad();
    if (element.pubkey_text.over) return;
    auto pubkey = pubkey_from_base58(element.pubkey_text.text);
    if (!pubkey) return;
    const AccountSeen& a = element.account;
    if (!a.present || !a.is_object || !a.has_lamports) return bad();
    if (a.owner != Presence::String) return bad();
    if (a.owner_text.over) return;
    // Listed accounts are nearly always owned by the listed program.
    Pubkey owner = program_id;
    if (a.owner_text.text != program_text) {
      auto decoded = pubkey_from_base58(a.owner_text.text);
      if (!decoded) return;
      owner = *decoded;
    }
    if (a.data != Presence::String) return bad();
    if (a.data_text.over) return;
    // The text bound lets through a few bytes past the largest account: the decoded size decides.
    auto size = base64_decoded_size(a.data_text.text);
    if (!size || *size > kMaxAccountDataSize) return;
    data.resize(*size);
    if (!base64_decode_into(a.data_text.text, data)) return;
    if (!a.has_rent_epoch) return bad();

    ProgramAccountView view;
    view.pubkey = *pubkey;
    view.owner = owner;
    view.lamports = a.lamports;
    view.rent_epoch = a.rent_epoch;
    view.executable = a.executable;
    view.data = data;
    view.index = index;
    sink.entry(view);
  }

  // ---- Values and containers ---------------------------------------------------------------

  // The first byte `c` of a value. Gives false when no value begins so.
  bool begin_value(char c) {
    const Role role = next_role();
    switch (c) {
      case '{':
      case '[': {
        const bool is_object = c == '{';
        // nlohmann refuses to open a level past kJsonMaxDepth; so does the reader, which also
        // keeps the stack of frames small against a hostile depth.
        if (frames.size() >= kJsonMaxDepth) return false;
        const Role inner = begin(role, is_object ? Kind::Object : Kind::Array);
        frames.push_back({role, inner, is_object, false});
        step = is_object ? Step::KeyOrClose : Step::ValueOrClose;
        return true;
      }
      case '"':
        string_role = role;
        begin(role, Kind::String);
        start_string(false);
        return true;
      case 't':
      case 'f':
      case 'n': {
        const Kind kind = c == 't' ? Kind::True : c == 'f' ? Kind::False : Kind::Null;
        literal_role = role;
        begin(role, kind);
        literal_rest = c == 't' ? "rue" : c == 'f' ? "alse" : "ull";
        step = Step::Literal;
        return true;
      }
      default:
        if (c != '-' && (c < '0' || c > '9')) return false;
        number_role = role;
        begin(role, Kind::Number);
        number.reset();
        number.negative = c == '-';
        step = Step::Number;
        if (c != '-') number_byte(c);
        return true;
    }
  }

  // A closing bracket in an array or object: it must match the innermost one.
  bool close(char c) {
    if (frames.empty() || frames.back().is_object != (c == '}')) return false;
    const Role role = frames.back().role;
    frames.pop_back();
    end_value(role);
    return true;
  }

  // ---- Strings -----------------------------------------------------------------------------

  void start_string(bool is_key) {
    string_is_key = is_key;
    string_step = StringStep::Plain;
    kept = nullptr;
    if (is_key) {
      key.clear();
      kept = &key;
      kept_max = kKeyKept;
    } else if (string_role == Role::Pubkey) {
      kept = &element.pubkey_text;
      kept_max = kAddressKept;
    } else if (string_role == Role::Owner) {
      kept = &element.account.owner_text;
      kept_max = kAddressKept;
    } else if (string_role == Role::DataText) {
      kept = &element.account.data_text;
      kept_max = kDataTextKept;
    }
    step = Step::String;
  }

  void keep(std::string_view bytes) {
    if (kept == nullptr || kept->over) return;
    if (kept->text.size() + bytes.size() > kept_max) {
      kept->over = true;
      return;
    }
    kept->text.append(bytes);
  }
  void keep_byte(char c) { keep(std::string_view(&c, 1)); }
  void keep_code_point(uint32_t cp) {
    char buf[4];
    size_t n = 0;
    if (cp < 0x80) {
      buf[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      buf[n++] = static_cast<char>(0xC0 | (cp >> 6));
      buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      buf[n++] = static_cast<char>(0xE0 | (cp >> 12));
      buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      buf[n++] = static_cast<char>(0xF0 | (cp >> 18));
      buf[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    keep(std::string_view(buf, n));
  }

  // The lead byte of a multi-byte UTF-8 sequence: how many bytes follow and the range of the
  // first of them, as well-formed UTF-8 allows (no overlong forms, no surrogates, nothing past
  // U+10FFFF), which is what nlohmann checks.
  bool utf8_lead(uint8_t c) {
    utf8_low = 0x80;
    utf8_high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      utf8_left = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      utf8_left = 2;
      if (c == 0xE0) utf8_low = 0xA0;
      if (c == 0xED) utf8_high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      utf8_left = 3;
      if (c == 0xF0) utf8_low = 0x90;
      if (c == 0xF4) utf8_high = 0x8F;
    } else {
      return false;
    }
    return true;
  }

  void end_string() {
    if (string_is_key) {
      key_role = role_of_key(frames.back(), key);
      step = Step::Colon;
      return;
    }
    end_value(string_role);
  }

  // Bytes inside a string, from `p`: where the string's reading stopped (after its closing
  // quote, or at `end`).
  const char* string_bytes(const char* p, const char* end) {
    while (p < end) {
      switch (string_step) {
        case StringStep::Plain: {
          const char* run = plain_run_end(p, end);
          if (kept != nullptr) keep(std::string_view(p, static_cast<size_t>(run - p)));
          p = run;
          if (p == end) return p;
          const auto c = static_cast<uint8_t>(*p++);
          if (c == '"') {
            end_string();
            return p;
          }
          if (c == '\\') {
            string_step = StringStep::Escape;
          } else if (c >= 0x80 && utf8_lead(c)) {
            keep_byte(static_cast<char>(c));
            string_step = StringStep::Utf8;
          } else {
            fault();  // a control byte, or a byte no UTF-8 sequence starts with
            return end;
          }
          break;
        }
        case StringStep::Utf8: {
          const auto c = static_cast<uint8_t>(*p++);
          if (c < utf8_low || c > utf8_high) {
            fault();
            return end;
          }
          keep_byte(static_cast<char>(c));
          utf8_low = 0x80;
          utf8_high = 0xBF;
          if (--utf8_left == 0) string_step = StringStep::Plain;
          break;
        }
        case StringStep::Escape: {
          const char c = *p++;
          char out = 0;
          switch (c) {
            case '"':
            case '\\':
            case '/':
              out = c;
              break;
            case 'b':
              out = '\b';
              break;
            case 'f':
              out = '\f';
              break;
            case 'n':
              out = '\n';
              break;
            case 'r':
              out = '\r';
              break;
            case 't':
              out = '\t';
              break;
            case 'u':
              string_step = StringStep::Hex;
              hex_count = 0;
              hex = 0;
              continue;
            default:
              fault();
              return end;
          }
          keep_byte(out);
          string_step = StringStep::Plain;
          break;
        }
        case StringStep::Hex:
        case StringStep::LowHex: {
          const int d = hex_value(*p++);
          if (d < 0) {
            fault();
            return end;
          }
          hex = hex << 4 | static_cast<uint32_t>(d);
          if (++hex_count < 4) break;
          if (string_step == StringStep::Hex) {
            if (hex >= 0xD800 && hex <= 0xDBFF) {
              // A high surrogate counts only with the low one that must follow at once.
              high_surrogate = hex;
              string_step = StringStep::LowBackslash;
              break;
            }
            if (hex >= 0xDC00 && hex <= 0xDFFF) {
              fault();
              return end;
            }
            keep_code_point(hex);
          } else {
            if (hex < 0xDC00 || hex > 0xDFFF) {
              fault();
              return end;
            }
            keep_code_point(0x10000 + ((high_surrogate - 0xD800) << 10) + (hex - 0xDC00));
          }
          string_step = StringStep::Plain;
          break;
        }
        case StringStep::LowBackslash:
        case StringStep::LowU: {
          const char want = string_step == StringStep::LowBackslash ? '\\' : 'u';
          if (*p++ != want) {
            fault();
            return end;
          }
          if (string_step == StringStep::LowU) {
            hex_count = 0;
            hex = 0;
            string_step = StringStep::LowHex;
          } else {
            string_step = StringStep::LowU;
          }
          break;
        }
      }
    }
    return p;
  }

  // ---- Numbers -----------------------------------------------------------------------------

  // One byte of a number. False when it cannot continue the number: the number then ends before
  // it (if it may end there), and the byte belongs to what follows.
  bool number_byte(char c) {
    NumberSeen& n = number;
    const bool digit = c >= '0' && c <= '9';
    switch (n.step) {
      case NumberStep::Minus:
        if (!digit) return false;
        n.step = c == '0' ? NumberStep::Zero : NumberStep::Int;
        int_digit(c);
        return true;
      case NumberStep::Zero:
      case NumberStep::Int:
        if (digit && n.step == NumberStep::Int) {
          int_digit(c);
          return true;
        }
        if (c == '.') {
          n.step = NumberStep::Dot;
          n.fractional = true;
          return true;
        }
        if (c == 'e' || c == 'E') {
          n.step = NumberStep::ExpMark;
          n.fractional = true;
          return true;
        }
        return false;
      case NumberStep::Dot:
      case NumberStep::Frac:
        if (digit) {
          n.step = NumberStep::Frac;
          if (!n.significant && c == '0' && n.int_digits == 0) ++n.frac_zeros;
          n.digit(c);
          return true;
        }
        if (n.step == NumberStep::Frac && (c == 'e' || c == 'E')) {
          n.step = NumberStep::ExpMark;
          return true;
        }
        return false;
      case NumberStep::ExpMark:
        if (c == '+' || c == '-') {
          n.exp_negative = c == '-';
          n.step = NumberStep::ExpSign;
          return true;
        }
        [[fallthrough]];
      case NumberStep::ExpSign:
      case NumberStep::Exp:
        if (!digit) return false;
        n.step = NumberStep::Exp;
        if (n.exponent < (int64_t{1} << 50)) n.exponent = n.exponent * 10 + (c - '0');
        return true;
    }
    return false;
  }

  void int_digit(char c) {
    NumberSeen& n = number;
    if (c != '0' || n.int_digits > 0) ++n.int_digits;  // "0" alone has no significant digit
    n.digit(c);
    const auto d = static_cast<uint64_t>(c - '0');
    if (n.magnitude > (UINT64_MAX - d) / 10) {
      n.magnitude_over = true;
    } else {
      n.magnitude = n.magnitude * 10 + d;
    }
  }

  // The number ends here: it must be complete, and finite as a double.
  bool end_number() {
    const NumberStep s = number.step;
    if (s != NumberStep::Zero && s != NumberStep::Int && s != NumberStep::Frac &&
        s != NumberStep::Exp) {
      return false;
    }
    auto value = number.value();
    if (!value) return false;
    if (number_role == Role::Lamports) element.account.lamports = *value;
    if (number_role == Role::RentEpoch) element.account.rent_epoch = *value;
    end_value(number_role);
    return true;
  }

  // ---- The byte loop -----------------------------------------------------------------------

  void feed(const char* p, const char* end) {
    while (p < end) {
      switch (step) {
        case Step::Failed:
          return;
        case Step::Bom:
          // nlohmann skips a UTF-8 byte-order mark at the very start of the body.
          if (static_cast<uint8_t>(*p) == 0xEF) {
            ++p;
            step = Step::BomB;
          } else {
            step = Step::Value;
          }
          break;
        case Step::BomB:
        case Step::BomC: {
          const uint8_t want = step == Step::BomB ? 0xBB : 0xBF;
          if (static_cast<uint8_t>(*p++) != want) return fault();
          step = step == Step::BomB ? Step::BomC : Step::Value;
          break;
        }
        case Step::Value:
        case Step::ValueOrClose: {
          const char c = *p++;
          if (is_blank(c)) break;
          if (c == ']' && step == Step::ValueOrClose) {
            if (!close(c)) return fault();
            break;
          }
          if (!begin_value(c)) return fault();
          if (step == Step::String) p = string_bytes(p, end);
          break;
        }
        case Step::KeyOrClose:
        case Step::Key: {
          const char c = *p++;
          if (is_blank(c)) break;
          if (c == '}' && step == Step::KeyOrClose) {
            if (!close(c)) return fault();
            break;
          }
          if (c != '"') return fault();
          start_string(true);
          // Straight on into the key: one turn of the byte loop less per string.
          p = string_bytes(p, end);
          break;
        }
        case Step::Colon: {
          const char c = *p++;
          if (is_blank(c)) break;
          if (c != ':') return fault();
          step = Step::Value;
          break;
        }
        case Step::AfterValue: {
          const char c = *p++;
          if (is_blank(c)) break;
          if (c == ',') {
            step = frames.back().is_object ? Step::Key : Step::Value;
          } else if (c == ']' || c == '}') {
            if (!close(c)) return fault();
          } else {
            return fault();
          }
          break;
        }
        case Step::Done:
          if (!is_blank(*p++)) return fault();
          break;
        case Step::String:
          p = string_bytes(p, end);
          break;
        case Step::Number:
          // Integer digits, nearly all of a reply's numbers, without a turn of the loop each.
          if (number.step == NumberStep::Int) {
            while (p < end && *p >= '0' && *p <= '9') int_digit(*p++);
            if (p == end) break;
          }
          if (number_byte(*p)) {
            ++p;
          } else if (!end_number()) {
            return fault();
          }
          break;
        case Step::Literal:
          if (*p++ != literal_rest.front()) return fault();
          literal_rest.remove_prefix(1);
          if (literal_rest.empty()) end_value(literal_role);
          break;
      }
    }
  }

  Result<void> finish() {
    // A number at the very end has not met the byte that ends it.
    if (step == Step::Number && !end_number()) fault();
    if (step != Step::Done) return fail(Error::ParseError);
    if (!root_is_object || !result_seen) return fail(Error::NoResult);
    if (!result_is_array) return fail(Error::BadResponse);
    if (result_error) return fail(*result_error);
    return {};
  }
};

ProgramAccountsReader::ProgramAccountsReader(const Pubkey& program_id, ProgramAccountSink& sink)
    : state_(std::make_unique<State>(program_id, sink)) {}

ProgramAccountsReader::~ProgramAccountsReader() = default;

void ProgramAccountsReader::reset() { state_->reset(); }

void ProgramAccountsReader::feed(std::string_view bytes) {
  state_->feed(bytes.data(), bytes.data() + bytes.size());
}

Result<void> ProgramAccountsReader::finish() { return state_->finish(); }

Result<void> read_program_accounts_reply(std::string_view body, const Pubkey& program_id,
                                         ProgramAccountSink& sink) {
  ProgramAccountsReader reader(program_id, sink);
  reader.reset();
  reader.feed(body);
  return reader.finish();
}

Result<void> read_program_accounts_tree(std::string_view body, const ProgramAccountVisit& visit) {
  auto tree = json_parse(body);
  if (!tree) return fail(tree.error());
  if (!tree->is_object()) return fail(Error::NoResult);
  auto it = tree->find("result");
  if (it == tree->end()) return fail(Error::NoResult);
  if (!it->is_array()) return fail(Error::BadResponse);
  std::vector<std::pair<size_t, ProgramAccount>> accounts;
  for (size_t i = 0; i < it->size(); ++i) {
    auto entry = tree_element((*it)[i]);
    if (!entry) return fail(entry.error());
    if (*entry) accounts.emplace_back(i, std::move(**entry));
  }
  for (const auto& [index, a] : accounts) {
    visit(ProgramAccountView{a.pubkey, a.owner, a.lamports, a.rent_epoch, a.executable, a.data,
                             index});
  }
  return {};
}

}  // namespace vmr
