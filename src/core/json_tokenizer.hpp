// A streaming JSON tokenizer. It reads one JSON text in the pieces a pipe or a socket delivers,
// cut at any byte (inside a string, an escape, a UTF-8 sequence or a number alike), and tells a
// handler what it finds the moment it finds it: the push form, so that the bytes of a reply of
// many megabytes pass through once and are never held. What it keeps between two pieces is the
// nesting of the open arrays and objects, the place inside the token it stopped in, and the
// characters of the strings its handler asked for, each up to a bound the handler sets.
//
// A reader of a large reply builds on it by giving each value a meaning from where it stands (the
// "result" member of the root, an element of that array, ...) and keeping only what that meaning
// needs; the listing reader (program_accounts_reply.hpp) is one.
//
// It accepts exactly the texts the tree parser (json_parse, nlohmann) accepts, so that a streaming
// reader and the tree agree on every body, including text no node sends: a UTF-8 byte-order mark
// before the value, every escape and only well-formed UTF-8 in strings (a \u surrogate only as a
// high-low pair), the JSON number grammar with numbers beyond the range of a double refused,
// nesting up to kJsonMaxDepth, blanks around the one value and nothing else after it.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hex.hpp"
#include "core/json_util.hpp"

namespace vmr {

enum class JsonKind : uint8_t { Object, Array, String, Number, True, False, Null };

// The characters of one string (escapes decoded, UTF-8 as written), kept up to `max` bytes. A
// handler names a bound for every text it keeps, so that a hostile string costs no memory.
struct JsonText {
  std::string text;
  size_t max = 0;
  bool over = false;  // the string was longer than `max`: `text` holds only a start of it

  // Empties the text for the next string; the bound and the capacity stay.
  void clear() {
    text.clear();
    over = false;
  }
  void append(std::string_view bytes) {
    if (over) return;
    if (text.size() + bytes.size() > max) {
      over = true;
      return;
    }
    text.append(bytes);
  }
};

// What JsonTokenizer calls on its handler, in the order of the text. Every value is announced
// once: a container by begin_container (then its members) and end_container, a string by
// begin_string and end_string, a number by number and a literal by literal once they are whole.
// A member's key comes by key just before its value. After a fault the handler hears nothing more
// of that text.
template <class H>
concept JsonHandler = requires(H& h, const JsonText& text, JsonKind kind, uint64_t n) {
  // '{' or '[' (kind Object or Array).
  h.begin_container(kind);
  // The bracket that closes the innermost open container.
  h.end_container();
  // The key of the next member, kept up to the tokenizer's key bound.
  h.key(text);
  // A string value begins: where its characters go (the tokenizer clears it first), or nullptr
  // when only its syntax matters.
  { h.begin_string() } -> std::same_as<JsonText*>;
  // The string value's closing quote.
  h.end_string();
  // A whole number, as json_value_as_u64 reads nlohmann's value of it: an integer up to 2^64 - 1
  // exactly, a negative one from -2^63 up wrapped to u64, any other number (a fraction, an
  // exponent, an integer out of those ranges) 0.
  h.number(n);
  // A whole true, false or null.
  h.literal(kind);
};

// A handler may also read some values of arrays itself, straight from the text, where it knows
// their form: `whole_value(p, end)` is asked at the first byte of each value of an array that
// begins in the piece at hand, and gives the end of the value it has read (the tokenizer goes on
// after it, the handler having done what the events of that value would have), or nullptr to
// leave the value to the tokenizer. It reads only text the tokenizer would take whole, as one
// value, with no more than three levels of nesting.
template <class H>
concept JsonWholeValueReader = requires(H& h, const char* p) {
  { h.whole_value(p, p) } -> std::same_as<const char*>;
};

// The parts of the tokenizer that do not depend on the handler.
namespace json_detail {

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
  Failed,        // the text is not JSON (or too deep): the rest is ignored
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

// The decimal digits of the smallest number that is no longer a finite double
// (json_tokenizer.cpp).
inline constexpr size_t kDoubleOverflowDigits = 309;

// What a number's text comes to: the integer nlohmann keeps exactly, or a double whose only use
// here is whether it is finite. Read digit by digit, so that no text of the number is kept.
struct NumberScan {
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
  std::array<char, kDoubleOverflowDigits> lead{};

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
  void int_digit(char c) {
    if (c != '0' || int_digits > 0) ++int_digits;  // "0" alone has no significant digit
    digit(c);
    const auto d = static_cast<uint64_t>(c - '0');
    if (magnitude > (UINT64_MAX - d) / 10) {
      magnitude_over = true;
    } else {
      magnitude = magnitude * 10 + d;
    }
  }
  // Whether the number may end after what has come.
  bool complete() const {
    return step == NumberStep::Zero || step == NumberStep::Int || step == NumberStep::Frac ||
           step == NumberStep::Exp;
  }
  // The value as json_value_as_u64 reads it, or nothing when it is not finite as a double.
  std::optional<uint64_t> value() const;
};

// The end of the run of bytes at `p` that a string holds as they are: everything but '"', '\',
// control bytes and bytes of multi-byte UTF-8 sequences. Inline: it runs once per string.
inline const char* plain_run_end(const char* p, const char* end) {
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

// Appends code point `cp` (at most U+10FFFF) to `text` as UTF-8.
void append_code_point(JsonText& text, uint32_t cp);

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace json_detail

// The tokenizer of one text at a time over a handler H. The handler is a template parameter
// rather than an interface: a listing calls it for every member of every element, and the calls
// inline into the byte loop.
template <class H>
requires JsonHandler<H>
class JsonTokenizer {
 public:
  // `handler` must outlive the tokenizer. Keys are kept up to `key_max` bytes: a handler that
  // looks for known names needs no more than the longest of them.
  JsonTokenizer(H& handler, size_t key_max) : handler_(handler) { key_.max = key_max; }

  // Starts a new text.
  void reset() {
    step_ = json_detail::Step::Bom;
    frames_.clear();
    kept_ = nullptr;
  }

  // The next bytes of the text. Nothing is refused here: a fault is kept for finish(), and the
  // bytes after it are ignored.
  void feed(std::string_view bytes) { feed(bytes.data(), bytes.data() + bytes.size()); }

  // The text has ended: true when it was one whole JSON value with nothing but blanks after it.
  // A number at the very end, which no byte has ended yet, ends here.
  bool finish() {
    if (step_ == json_detail::Step::Number && !end_number()) fault();
    return step_ == json_detail::Step::Done;
  }

 private:
  using Step = json_detail::Step;
  using StringStep = json_detail::StringStep;
  using NumberStep = json_detail::NumberStep;

  void fault() { step_ = Step::Failed; }

  // A value has ended: its place in the enclosing container is taken.
  void after_value() { step_ = frames_.empty() ? Step::Done : Step::AfterValue; }

  // ---- Values and containers ---------------------------------------------------------------

  // The first byte `c` of a value. Gives false when no value begins so.
  bool begin_value(char c) {
    switch (c) {
      case '{':
      case '[': {
        // nlohmann refuses to open a level past kJsonMaxDepth; so does the tokenizer, which also
        // keeps its stack small against a hostile depth.
        if (frames_.size() >= kJsonMaxDepth) return false;
        const bool is_object = c == '{';
        handler_.begin_container(is_object ? JsonKind::Object : JsonKind::Array);
        frames_.push_back(is_object);
        step_ = is_object ? Step::KeyOrClose : Step::ValueOrClose;
        return true;
      }
      case '"':
        start_string(false);
        return true;
      case 't':
      case 'f':
      case 'n':
        literal_kind_ = c == 't' ? JsonKind::True : c == 'f' ? JsonKind::False : JsonKind::Null;
        literal_rest_ = c == 't' ? "rue" : c == 'f' ? "alse" : "ull";
        step_ = Step::Literal;
        return true;
      default:
        if (c != '-' && (c < '0' || c > '9')) return false;
        number_.reset();
        number_.negative = c == '-';
        step_ = Step::Number;
        if (c != '-') number_byte(c);
        return true;
    }
  }

  // A closing bracket in an array or object: it must match the innermost one.
  bool close(char c) {
    if (frames_.empty() || (frames_.back() != 0) != (c == '}')) return false;
    frames_.pop_back();
    handler_.end_container();
    after_value();
    return true;
  }

  // ---- Strings -----------------------------------------------------------------------------

  void start_string(bool is_key) {
    string_is_key_ = is_key;
    string_step_ = StringStep::Plain;
    kept_ = is_key ? &key_ : handler_.begin_string();
    if (kept_ != nullptr) kept_->clear();
    step_ = Step::String;
  }

  void keep_byte(char c) {
    if (kept_ != nullptr) kept_->append(std::string_view(&c, 1));
  }
  void keep_code_point(uint32_t cp) {
    if (kept_ != nullptr) json_detail::append_code_point(*kept_, cp);
  }

  // The lead byte of a multi-byte UTF-8 sequence: how many bytes follow and the range of the
  // first of them, as well-formed UTF-8 allows (no overlong forms, no surrogates, nothing past
  // U+10FFFF), which is what nlohmann checks.
  bool utf8_lead(uint8_t c) {
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      utf8_left_ = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      utf8_left_ = 2;
      if (c == 0xE0) utf8_low_ = 0xA0;
      if (c == 0xED) utf8_high_ = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      utf8_left_ = 3;
      if (c == 0xF0) utf8_low_ = 0x90;
      if (c == 0xF4) utf8_high_ = 0x8F;
    } else {
      return false;
    }
    return true;
  }

  void end_string() {
    kept_ = nullptr;
    if (string_is_key_) {
      handler_.key(key_);
      step_ = Step::Colon;
      return;
    }
    handler_.end_string();
    after_value();
  }

  // An escape's character after '\': the byte it stands for, 'u' for a \u escape, or 0 when no
  // escape is written so.
  static char escaped(char c) {
    switch (c) {
      case '"':
      case '\\':
      case '/':
        return c;
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case 'u':
        return 'u';
      default:
        return 0;
    }
  }

  // The fourth hex digit of a \u escape has come: the code point is kept, or a high surrogate
  // waits for its low half. False when the escape breaks the pairing rules.
  bool end_hex() {
    if (string_step_ == StringStep::Hex) {
      if (hex_ >= 0xD800 && hex_ <= 0xDBFF) {
        // A high surrogate counts only with the low one that must follow at once.
        high_surrogate_ = hex_;
        string_step_ = StringStep::LowBackslash;
        return true;
      }
      if (hex_ >= 0xDC00 && hex_ <= 0xDFFF) return false;
      keep_code_point(hex_);
    } else {
      if (hex_ < 0xDC00 || hex_ > 0xDFFF) return false;
      keep_code_point(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (hex_ - 0xDC00));
    }
    string_step_ = StringStep::Plain;
    return true;
  }

  // Bytes inside a string, from `p`: where the string's reading stopped (after its closing
  // quote, or at `end`).
  const char* string_bytes(const char* p, const char* end) {
    while (p < end) {
      if (string_step_ != StringStep::Plain) {
        if (!string_byte(*p++)) {
          fault();
          return end;
        }
        continue;
      }
      // Account data is long base64 text, made only of plain bytes: this run carries most of a
      // listing.
      const char* run = json_detail::plain_run_end(p, end);
      if (kept_ != nullptr) kept_->append(std::string_view(p, static_cast<size_t>(run - p)));
      p = run;
      if (p == end) return p;
      if (*p == '"') {
        end_string();
        return p + 1;
      }
      if (!special_byte(static_cast<uint8_t>(*p++))) {
        fault();
        return end;
      }
    }
    return p;
  }

  // A byte that ends a plain run without ending the string: '\' opens an escape, a lead byte a
  // UTF-8 sequence. False for a control byte, or a byte no UTF-8 sequence starts with.
  bool special_byte(uint8_t c) {
    if (c == '\\') {
      string_step_ = StringStep::Escape;
      return true;
    }
    if (c < 0x80 || !utf8_lead(c)) return false;
    keep_byte(static_cast<char>(c));
    string_step_ = StringStep::Utf8;
    return true;
  }

  // One byte inside an escape or a UTF-8 sequence. False when the string breaks there.
  bool string_byte(char c) {
    switch (string_step_) {
      case StringStep::Utf8:
        return utf8_continuation(static_cast<uint8_t>(c));
      case StringStep::Escape:
        return escape_byte(c);
      case StringStep::Hex:
      case StringStep::LowHex:
        return hex_digit(c);
      case StringStep::LowBackslash:
      case StringStep::LowU:
        return low_escape_byte(c);
      case StringStep::Plain:
        break;
    }
    return false;
  }

  bool utf8_continuation(uint8_t c) {
    if (c < utf8_low_ || c > utf8_high_) return false;
    keep_byte(static_cast<char>(c));
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (--utf8_left_ == 0) string_step_ = StringStep::Plain;
    return true;
  }

  bool escape_byte(char c) {
    const char out = escaped(c);
    if (out == 0) return false;
    if (out == 'u') {
      string_step_ = StringStep::Hex;
      hex_count_ = 0;
      hex_ = 0;
      return true;
    }
    keep_byte(out);
    string_step_ = StringStep::Plain;
    return true;
  }

  bool hex_digit(char c) {
    const int d = hex_digit_value(c);
    if (d < 0) return false;
    hex_ = hex_ << 4 | static_cast<uint32_t>(d);
    return ++hex_count_ < 4 || end_hex();
  }

  // The "\u" that must follow a high surrogate at once.
  bool low_escape_byte(char c) {
    if (string_step_ == StringStep::LowBackslash) {
      if (c != '\\') return false;
      string_step_ = StringStep::LowU;
      return true;
    }
    if (c != 'u') return false;
    hex_count_ = 0;
    hex_ = 0;
    string_step_ = StringStep::LowHex;
    return true;
  }

  // ---- Numbers -----------------------------------------------------------------------------

  // One byte of a number. False when it cannot continue the number: the number then ends before
  // it (if it may end there), and the byte belongs to what follows.
  bool number_byte(char c) {
    json_detail::NumberScan& n = number_;
    const bool digit = c >= '0' && c <= '9';
    switch (n.step) {
      case NumberStep::Minus:
        if (!digit) return false;
        n.step = c == '0' ? NumberStep::Zero : NumberStep::Int;
        n.int_digit(c);
        return true;
      case NumberStep::Zero:
      case NumberStep::Int:
        if (digit && n.step == NumberStep::Int) {
          n.int_digit(c);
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

  // The number ends here: it must be complete, and finite as a double.
  bool end_number() {
    if (!number_.complete()) return false;
    auto value = number_.value();
    if (!value) return false;
    handler_.number(*value);
    after_value();
    return true;
  }

  // ---- The byte loop -----------------------------------------------------------------------

  void feed(const char* p, const char* end) {
    while (p < end) {
      switch (step_) {
        case Step::Failed:
          return;
        case Step::String:
          p = string_bytes(p, end);
          break;
        case Step::Number:
          p = number_bytes(p, end);
          break;
        case Step::Literal:
          if (!literal_byte(*p++)) return fault();
          break;
        case Step::Bom:
        case Step::BomB:
        case Step::BomC:
          if (!bom_byte(p)) return fault();
          break;
        default: {
          const char c = *p++;
          if (json_detail::is_blank(c)) break;
          if (!structure_byte(c)) return fault();
          // Straight on into a string that begins here: one turn of the loop less per string.
          if (step_ == Step::String) {
            p = string_bytes(p, end);
          } else if constexpr (JsonWholeValueReader<H>) {
            if ((step_ == Step::Value || step_ == Step::ValueOrClose) && !frames_.empty() &&
                frames_.back() == 0 && frames_.size() + 3 <= kJsonMaxDepth) {
              if (const char* after = handler_.whole_value(p, end)) {
                p = after;
                after_value();
              }
            }
          }
          break;
        }
      }
    }
  }

  // nlohmann skips a UTF-8 byte-order mark at the very start of the text. Moves `p` past the
  // byte when it belongs to the mark; false when a mark begun is broken.
  bool bom_byte(const char*& p) {
    const auto c = static_cast<uint8_t>(*p);
    if (step_ == Step::Bom) {
      if (c == 0xEF) {
        ++p;
        step_ = Step::BomB;
      } else {
        step_ = Step::Value;
      }
      return true;
    }
    ++p;
    if (c != (step_ == Step::BomB ? 0xBB : 0xBF)) return false;
    step_ = step_ == Step::BomB ? Step::BomC : Step::Value;
    return true;
  }

  // A byte between tokens other than a blank: a value's first byte, a key's quote, a colon, a
  // comma or a closing bracket, as the step allows. False when it is none of those.
  bool structure_byte(char c) {
    switch (step_) {
      case Step::ValueOrClose:
        if (c == ']') return close(c);
        [[fallthrough]];
      case Step::Value:
        return begin_value(c);
      case Step::KeyOrClose:
        if (c == '}') return close(c);
        [[fallthrough]];
      case Step::Key:
        if (c != '"') return false;
        start_string(true);
        return true;
      case Step::Colon:
        if (c != ':') return false;
        step_ = Step::Value;
        return true;
      case Step::AfterValue:
        if (c == ',') {
          step_ = frames_.back() != 0 ? Step::Key : Step::Value;
          return true;
        }
        return (c == ']' || c == '}') && close(c);
      default:
        return false;  // after the root value only blanks may come
    }
  }

  // Bytes of a number, from `p`: where its reading stopped. The number ends at the first byte
  // that cannot continue it, which is left for what follows.
  const char* number_bytes(const char* p, const char* end) {
    // Integer digits, nearly all of a reply's numbers, without a turn of the loop each.
    if (number_.step == NumberStep::Int) {
      while (p < end && *p >= '0' && *p <= '9') number_.int_digit(*p++);
      if (p == end) return p;
    }
    if (number_byte(*p)) return p + 1;
    if (!end_number()) fault();
    return p;
  }

  bool literal_byte(char c) {
    if (c != literal_rest_.front()) return false;
    literal_rest_.remove_prefix(1);
    if (literal_rest_.empty()) {
      handler_.literal(literal_kind_);
      after_value();
    }
    return true;
  }

  H& handler_;
  Step step_ = Step::Bom;
  std::vector<uint8_t> frames_;  // the open containers, innermost last: 1 for an object

  // The string being read.
  StringStep string_step_ = StringStep::Plain;
  bool string_is_key_ = false;
  JsonText key_;
  JsonText* kept_ = nullptr;  // where its characters go; nothing when only its syntax matters
  uint8_t utf8_left_ = 0;     // continuation bytes still to come
  uint8_t utf8_low_ = 0x80, utf8_high_ = 0xBF;  // the range the next one must lie in
  uint8_t hex_count_ = 0;
  uint32_t hex_ = 0;
  uint32_t high_surrogate_ = 0;

  json_detail::NumberScan number_;

  std::string_view literal_rest_;  // what is left of "true", "false" or "null"
  JsonKind literal_kind_ = JsonKind::Null;
};

}  // namespace vmr
