#include "tui/term/input.hpp"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "core/sanitize.hpp"
#include "tui/state/input_pauses.hpp"
#include "tui/term/console.hpp"
#include "tui/term/screen.hpp"

namespace vmr::tui {
namespace {

constexpr char kEsc = '\x1b';
// Longer escape sequences than these are not answers this program asked for: they are dropped.
constexpr size_t kMaxCsi = 64;
constexpr size_t kMaxString = 4096;
constexpr std::string_view kPasteEnd = "\x1b[201~";

KeyPress make_key(uint32_t cp, uint8_t mods) {
  KeyPress k;
  k.codepoint = cp;
  k.mods = mods;
  return k;
}

void set_text(KeyPress& k, uint32_t cp) {
  char bytes[4];
  const size_t n = encode_utf8(cp, bytes);
  if (k.text_len + n > sizeof k.text) return;
  std::copy(bytes, bytes + n, k.text + k.text_len);
  k.text_len = static_cast<uint8_t>(k.text_len + n);
}

// Whether `cp` may be typed into a field: no controls (C0, DEL, C1), no surrogates, and no
// private-use code points, which the keyboard protocol uses for keys such as F13 or media keys.
bool is_text_code_point(uint32_t cp) {
  return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F) &&
         !(cp >= 0xD800 && cp <= 0xDFFF) && !(cp >= 0xE000 && cp <= 0xF8FF) && cp <= 0x10FFFF;
}

void emit_key(const EventSink& sink, const KeyPress& k) { sink(TuiEvent::make_key(k)); }
void emit_pasted(const EventSink& sink, const KeyPress& k) { sink(TuiEvent::make_pasted_key(k)); }

// A key that types `cp` (no modifiers): the code point and its text.
KeyPress typed_key(uint32_t cp) {
  KeyPress k = make_key(cp, 0);
  set_text(k, cp);
  return k;
}

// The key a C0 byte or DEL stands for.
KeyPress control_key(unsigned char c) {
  switch (c) {
    case 0x00:
      return make_key(kKeySpace, kModCtrl);
    case 0x09:
      return make_key(kKeyTab, 0);
    case 0x0D:
      return make_key(kKeyEnter, 0);
    case 0x1B:
      return make_key(kKeyEscape, 0);
    case 0x1C:
      return make_key('\\', kModCtrl);
    case 0x1D:
      return make_key(']', kModCtrl);
    case 0x1E:
      return make_key('^', kModCtrl);
    case 0x1F:
      return make_key('_', kModCtrl);
    case 0x7F:
      return make_key(kKeyBackspace, 0);
    default:
      return make_key('a' + (c - 1u), kModCtrl);  // 0x01-0x1A: Ctrl and the letter
  }
}

// How many bytes a UTF-8 lead byte announces (0: not a lead byte).
size_t utf8_lead_length(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// One character of text at the start of `in`: its length and code point; length 0 when the
// sequence is cut short (wait for more), code point 0 when the bytes are not UTF-8 (drop one).
struct Utf8Char {
  size_t len;
  uint32_t cp;
};
Utf8Char read_utf8(std::string_view in) {
  const auto lead = static_cast<unsigned char>(in[0]);
  if (lead < 0x80) return {1, lead};
  const size_t want = utf8_lead_length(lead);
  if (want == 0) return {1, 0};
  // A read may end inside a character: wait for the rest, unless the bytes so far already show
  // it cannot become one.
  if (in.size() < want) {
    for (size_t i = 1; i < in.size(); ++i) {
      if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) return {1, 0};
    }
    return {0, 0};
  }
  const size_t len = utf8_sequence_length(in);
  if (len == 0) return {1, 0};
  uint32_t cp = lead & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(in[i]) & 0x3F);
  return {len, cp};
}

// The numbers of a CSI sequence: fields split by ';', sub-fields by ':'; a missing number is
// absent (get gives the default).
class CsiParams {
 public:
  static constexpr size_t kFields = 6;
  static constexpr size_t kSubs = 8;

  explicit CsiParams(std::string_view text) {
    size_t field = 0;
    size_t sub = 0;
    for (const char c : text) {
      if (c == ';') {
        if (++field >= kFields) return;
        sub = 0;
      } else if (c == ':') {
        if (++sub >= kSubs) sub = kSubs;  // past the last kept sub-field: ignored
      } else if (c >= '0' && c <= '9' && sub < kSubs) {
        Number& n = values_[field][sub];
        // Digits past the cap are read but not added: a hostile or broken report cannot overflow
        // the number, and no real parameter comes near it.
        if (n.value < 100'000'000) n.value = n.value * 10 + static_cast<unsigned>(c - '0');
        n.present = true;
        subs_[field] = std::max(subs_[field], sub + 1);
      }
    }
  }
  unsigned get(size_t field, unsigned fallback = 0, size_t sub = 0) const {
    if (field >= kFields || sub >= kSubs || !values_[field][sub].present) return fallback;
    return values_[field][sub].value;
  }
  size_t subs(size_t field) const { return field < kFields ? subs_[field] : 0; }
  // The modifier bits of the key field (sent as 1 + bits).
  uint8_t mods(size_t field) const {
    const unsigned m = get(field, 1);
    return static_cast<uint8_t>((m > 0 ? m - 1 : 0) & 0x0F);
  }

 private:
  struct Number {
    unsigned value = 0;
    bool present = false;
  };
  std::array<std::array<Number, kSubs>, kFields> values_{};
  std::array<size_t, kFields> subs_{};
};

uint32_t tilde_key(unsigned n) {
  switch (n) {
    case 1:
    case 7:
      return kKeyHome;
    case 2:
      return kKeyInsert;
    case 3:
      return kKeyDelete;
    case 4:
    case 8:
      return kKeyEnd;
    case 5:
      return kKeyPageUp;
    case 6:
      return kKeyPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kKeyF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kKeyF1 + 5 + (n - 17);
    case 23:
    case 24:
      return kKeyF1 + 10 + (n - 23);
    default:
      return 0;
  }
}

// Keys named by the final byte of a CSI or SS3 sequence.
uint32_t letter_key(char final) {
  switch (final) {
    case 'A':
      return kKeyUp;
    case 'B':
      return kKeyDown;
    case 'C':
      return kKeyRight;
    case 'D':
      return kKeyLeft;
    case 'H':
      return kKeyHome;
    case 'F':
      return kKeyEnd;
    case 'P':
      return kKeyF1;
    case 'Q':
      return kKeyF1 + 1;
    case 'R':
      return kKeyF1 + 2;
    case 'S':
      return kKeyF1 + 3;
    default:
      return 0;
  }
}

// An SGR mouse report (CSI < b ; col ; row M or m). The button byte packs the modifiers (4, 8,
// 16), motion (32), the wheel (64) and the extra buttons (128) over a base of 0-3.
void emit_mouse(const EventSink& sink, const CsiParams& p, bool release) {
  const unsigned b = p.get(0);
  MouseEvent m;
  m.mods = static_cast<uint8_t>(((b & 4) ? kModShift : 0) | ((b & 8) ? kModAlt : 0) |
                                ((b & 16) ? kModCtrl : 0));
  const unsigned base = b & 3;
  if (b & 128) {
    m.button = MouseButton::Other;
  } else if (b & 64) {
    m.button = base == 0   ? MouseButton::WheelUp
               : base == 1 ? MouseButton::WheelDown
                           : MouseButton::Other;
  } else {
    m.button = static_cast<MouseButton>(base);  // Left, Middle, Right, None
  }
  if (release) {
    m.action = MouseAction::Release;
  } else if (b & 32) {
    m.action = m.button == MouseButton::None ? MouseAction::Motion : MouseAction::Drag;
  } else {
    m.action = MouseAction::Press;
  }
  const auto zero_based = [](unsigned v) {
    return static_cast<uint16_t>(std::min<unsigned>(v > 0 ? v - 1 : 0, 0xFFFF));
  };
  m.col = zero_based(p.get(1));
  m.row = zero_based(p.get(2));
  sink(TuiEvent::make_mouse(m));
}

// A key in the keyboard protocol's form: CSI code[:shifted[:base]] ; mods[:event] ; text u.
void emit_protocol_key(const EventSink& sink, const CsiParams& p) {
  if (p.get(1, 1, 1) == 3) return;  // a release
  // The text is the key's own when the terminal sends it (the third field); else a plain key's
  // code point, shifted by hand for a-z when the terminal did not send the shifted form.
  const uint32_t cp = p.get(0);
  KeyPress k = make_key(cp, p.mods(1));
  for (size_t i = 0; i < p.subs(2); ++i) {
    const uint32_t t = p.get(2, 0, i);
    if (is_text_code_point(t)) set_text(k, t);
  }
  const bool plain = (k.mods & (kModCtrl | kModAlt | kModSuper)) == 0;
  if (k.text_len == 0 && plain && is_text_code_point(cp)) {
    uint32_t text = cp;
    if (k.mods & kModShift) {
      const uint32_t shifted = p.get(0, 0, 1);
      text = shifted != 0 ? shifted : (cp >= 'a' && cp <= 'z') ? cp - 'a' + 'A' : 0;
    }
    if (is_text_code_point(text)) set_text(k, text);
  }
  emit_key(sink, k);
}

// Milliseconds from `now` until `at` for poll, at least 0.
int ms_until(std::chrono::steady_clock::time_point at, std::chrono::steady_clock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 1000));
}

// The events of one read, handed on together once it is parsed, its keys stamped with the read.
// A key is alone when its read brought it and nothing else (no other key, pasted text, paste
// marker, report or byte held for later) and the read before did not fill the buffer; every
// other key is marked in_burst (a paste the terminal did not mark, keys a program sent, the rest
// of a paste after a marker inside it). A key the escape timeout settles keeps the marks of the
// read that brought its bytes: alone only when that read held nothing else.
class ReadEvents {
 public:
  explicit ReadEvents(const EventSink& sink) : sink_(sink) {}
  EventSink collector() {
    return [this](const TuiEvent& e) { events_.push_back(e); };
  }
  // Hands on the events of a read of `pieces` pieces, which left bytes `held` for later; their
  // number.
  size_t hand_on(bool filled_buffer, size_t pieces, bool held, const ReadStamp& stamp) {
    const bool alone = !after_full_read_ && pieces == 1 && !held && events_.size() == 1;
    held_alone_ = !after_full_read_ && pieces == 0 && held && events_.empty();
    after_full_read_ = filled_buffer;
    return send(alone, stamp);
  }
  // Hands on the events the timeout settled out of the last read's held bytes (`pieces` pieces;
  // `held`: some still wait); their number.
  size_t hand_on_settled(size_t pieces, bool held, const ReadStamp& stamp) {
    const bool alone =
        std::exchange(held_alone_, false) && pieces == 1 && !held && events_.size() == 1;
    return send(alone, stamp);
  }

 private:
  size_t send(bool alone, const ReadStamp& stamp) {
    for (TuiEvent& e : events_) {
      if (e.kind() == TuiEventKind::Key) {
        e.key.in_burst = !alone;
        e.key.read_ms = stamp.read_ms;
        e.key.quiet_ms = stamp.quiet_ms;
        e.key.read_id = stamp.read_id;
      }
      sink_(e);
    }
    const size_t handed = events_.size();
    events_.clear();
    return handed;
  }

  const EventSink& sink_;
  std::vector<TuiEvent> events_;
  bool after_full_read_ = false;
  bool held_alone_ = false;  // the last read brought only bytes held for the timeout
};

// Hands on the signals TerminalSignals takes that are pending: each ending signal and SIGCONT,
// taken off; a SIGTSTP once, left pending (true: the loop waits for a wake before it looks again).
bool hand_signals(const EventSink& sink) {
  while (true) {
    const int sig = take_terminal_signal();
    if (sig == 0) return false;
    if (sig == SIGTSTP) {
      sink(TuiEvent::make_signal(sig));
      return true;
    }
    sink(sig == SIGCONT ? TuiEvent::make_resume() : TuiEvent::make_signal(sig));
  }
}

}  // namespace

// Bytes are parsed as far as they go; a step that needs more (a cut sequence or character) leaves
// its bytes pending for the next read or for time_out.
void InputParser::feed(std::string_view bytes, const EventSink& sink) {
  pending_.append(bytes);
  size_t at = 0;
  while (at < pending_.size()) {
    const size_t used = step(std::string_view(pending_).substr(at), sink);
    if (used == 0) break;
    at += used;
    ++pieces_;
  }
  pending_.erase(0, at);
}

// Nothing more came within the escape timeout, so what is pending was all the user typed: ESC and
// a printable byte is Alt and that key (the terminal's way of sending Alt), an ESC before anything
// else is the Escape key, and a cut character is dropped; the bytes after are fed again.
void InputParser::time_out(const EventSink& sink) {
  if (pending_.empty()) return;
  std::string held = std::move(pending_);
  pending_.clear();
  ++pieces_;
  size_t used = 1;  // an incomplete character, or the ESC of a cut sequence in a paste, goes
  if (held[0] == kEsc && !pasting_) {
    if (held.size() == 1) {
      emit_key(sink, make_key(kKeyEscape, 0));
    } else if (const auto c = static_cast<unsigned char>(held[1]); c >= 0x20 && c < 0x7F) {
      emit_key(sink, make_key(c, kModAlt));
      used = 2;
    } else {
      emit_key(sink, make_key(kKeyEscape, 0));
    }
  }
  feed(std::string_view(held).substr(used), sink);
}

size_t InputParser::step(std::string_view in, const EventSink& sink) {
  if (pasting_) return step_paste(in, sink);
  const auto c = static_cast<unsigned char>(in[0]);
  if (c == 0x1B) return step_escape(in, sink);
  if (c < 0x20 || c == 0x7F) {
    emit_key(sink, control_key(c));
    return 1;
  }
  const Utf8Char ch = read_utf8(in);
  if (ch.len != 0 && ch.cp != 0) emit_key(sink, typed_key(ch.cp));
  return ch.len;
}

// Pasted text arrives as the keys that would type it, each marked as pasted: line breaks as
// Enter, tabs as Tab; other control bytes are dropped, so a paste cannot press Ctrl+C or open an
// escape sequence.
size_t InputParser::step_paste(std::string_view in, const EventSink& sink) {
  const auto c = static_cast<unsigned char>(in[0]);
  const bool after_cr = std::exchange(paste_after_cr_, false);
  if (c == 0x1B) {
    if (in.starts_with(kPasteEnd)) {
      pasting_ = false;
      return kPasteEnd.size();
    }
    return in.size() < kPasteEnd.size() && kPasteEnd.starts_with(in) ? 0 : 1;
  }
  if (c == '\r' || c == '\n') {
    if (c == '\r') paste_after_cr_ = true;
    if (c == '\r' || !after_cr) emit_pasted(sink, make_key(kKeyEnter, 0));
    return 1;
  }
  if (c == '\t') {
    emit_pasted(sink, make_key(kKeyTab, 0));
    return 1;
  }
  if (c < 0x20 || c == 0x7F) return 1;
  const Utf8Char ch = read_utf8(in);
  if (ch.len == 0) paste_after_cr_ = after_cr;  // waiting: the state stays as it was
  if (ch.len != 0 && is_text_code_point(ch.cp)) emit_pasted(sink, typed_key(ch.cp));
  return ch.len;
}

size_t InputParser::step_escape(std::string_view in, const EventSink& sink) {
  if (in.size() < 2) return 0;  // a lone ESC, or the start of a sequence: time_out decides
  switch (in[1]) {
    case '[':
      return step_csi(in, sink);
    case ']':
    case 'P':
    case '_':
      return step_string(in, sink);
    case 'O': {
      if (in.size() < 3) return 0;
      if (const uint32_t key = letter_key(in[2]); key != 0) {
        emit_key(sink, make_key(key, 0));
        return 3;
      }
      emit_key(sink, make_key('O', kModAlt));
      return 2;
    }
    case kEsc:
      // Two ESCs: the first is the Escape key, the second may still start a sequence.
      emit_key(sink, make_key(kKeyEscape, 0));
      return 1;
    default:
      break;
  }
  // ESC and a key: that key with Alt.
  const auto c = static_cast<unsigned char>(in[1]);
  if (c < 0x20 || c == 0x7F) {
    KeyPress k = control_key(c);
    k.mods |= kModAlt;
    emit_key(sink, k);
    return 2;
  }
  const Utf8Char ch = read_utf8(in.substr(1));
  if (ch.len == 0) return 0;
  if (ch.cp != 0) emit_key(sink, make_key(ch.cp, kModAlt));
  return 1 + ch.len;
}

size_t InputParser::step_csi(std::string_view in, const EventSink& sink) {
  // CSI's grammar: parameter bytes (0x30-0x3F), intermediate bytes (0x20-0x2F), one final byte
  // (0x40-0x7E). An unfinished sequence waits, but never beyond kMaxCsi bytes.
  size_t i = 2;
  while (i < in.size() && in[i] >= 0x30 && in[i] <= 0x3F) ++i;
  const size_t params_end = i;
  while (i < in.size() && in[i] >= 0x20 && in[i] <= 0x2F) ++i;
  if (i >= in.size()) return in.size() > kMaxCsi ? in.size() : 0;
  const char final = in[i];
  if (final < 0x40 || final > 0x7E) return i;  // broken off by another byte: dropped up to it
  const size_t used = i + 1;
  std::string_view params = in.substr(2, params_end - 2);
  const std::string_view inter = in.substr(params_end, i - params_end);
  char prefix = 0;
  if (!params.empty() && params[0] >= 0x3C) {
    prefix = params[0];
    params.remove_prefix(1);
  }
  const CsiParams p(params);
  const auto report = [&](TuiEventKind kind = TuiEventKind::Report) {
    sink(TuiEvent::make_report(kind));
    return used;
  };

  if (prefix == '<') {
    if (final != 'M' && final != 'm') return report(TuiEventKind::OtherReport);
    emit_mouse(sink, p, final == 'm');
    return used;
  }
  // Private replies ("?") answer the capability probes sent at start-up; they reach the
  // Capabilities, and the loop sees only that a report came, never a key.
  if (prefix == '?') {
    if (final == 'y' && inter == "$") {
      if (caps_ != nullptr) caps_->on_mode_report(p.get(0), p.get(1));
    } else if (final == 'c') {
      if (caps_ != nullptr) caps_->on_primary_attributes();
    } else if (final == 'u') {
      if (caps_ != nullptr) caps_->on_keyboard_flags(p.get(0));
    } else if (final == 'n' && p.get(0) == 997) {
      if (caps_ != nullptr) caps_->on_colour_scheme(p.get(1));
    } else {
      return report(TuiEventKind::OtherReport);
    }
    return report();
  }
  if (prefix != 0 || !inter.empty()) return report(TuiEventKind::OtherReport);

  switch (final) {
    case 'R':
      // CSI row ; col R is both a cursor report and F3 with modifiers; it is a report only while
      // the start-up probe waits for one.
      if (caps_ != nullptr && caps_->detecting()) {
        caps_->on_cursor_report(p.get(0), p.get(1));
        return report();
      }
      break;  // F3
    case 'n':
      if (p.get(0) != 0) return report(TuiEventKind::OtherReport);
      if (caps_ != nullptr) caps_->on_status_report();
      return report(TuiEventKind::Report);
    case 't':
      if (p.get(0) != 48) return report(TuiEventKind::OtherReport);
      if (caps_ != nullptr) caps_->on_in_band_resize();
      {
        const auto part = [&](size_t f) {
          return static_cast<uint16_t>(std::min<unsigned>(p.get(f), 0xFFFF));
        };
        sink(TuiEvent::make_resize(WindowSize{part(1), part(2), part(4), part(3)}));
      }
      return used;
    case '~': {
      const unsigned n = p.get(0);
      if (n == 200) {
        pasting_ = true;
        paste_after_cr_ = false;
      } else if (n == 27 && p.get(2) != 0) {  // another key with modifiers: CSI 27 ; mods ; code ~
        emit_key(sink, make_key(p.get(2), p.mods(1)));
      } else if (const uint32_t key = tilde_key(n); key != 0) {
        emit_key(sink, make_key(key, p.mods(1)));
      }
      return used;
    }
    case 'u':
      emit_protocol_key(sink, p);
      return used;
    case 'Z':
      emit_key(sink, make_key(kKeyTab, static_cast<uint8_t>(p.mods(1) | kModShift)));
      return used;
    case 'I':
    case 'O':
      return report(TuiEventKind::OtherReport);  // focus in and out
    default:
      break;
  }
  if (const uint32_t key = letter_key(final); key != 0) {
    emit_key(sink, make_key(key, p.mods(1)));
    return used;
  }
  if (final == 'E') return used;  // the keypad's middle key
  return report(TuiEventKind::OtherReport);
}

// OSC (ESC ]), DCS (ESC P) and APC (ESC _) strings, ended by ST (ESC \) or, for OSC, BEL.
size_t InputParser::step_string(std::string_view in, const EventSink& sink) {
  const char kind = in[1];
  size_t end = 2;
  size_t used = 0;
  for (; end < in.size(); ++end) {
    if (kind == ']' && in[end] == '\a') {
      used = end + 1;
      break;
    }
    if (in[end] == kEsc) {
      if (end + 1 >= in.size()) break;
      used = in[end + 1] == '\\' ? end + 2 : end;  // a bare ESC ends a broken string
      break;
    }
  }
  // A string that has not ended waits for more, up to kMaxString, so a terminal that never ends
  // one cannot make the parser hold input forever.
  if (used == 0) return in.size() > kMaxString ? in.size() : 0;
  const std::string_view body = in.substr(2, end - 2);
  TuiEventKind kind_out = TuiEventKind::OtherReport;
  if (kind == 'P') kind_out = TuiEventKind::Report;
  if (kind == '_' && body.starts_with('G')) {
    if (caps_ != nullptr) caps_->on_graphics_reply(body.substr(1));
    kind_out = TuiEventKind::Report;
  }
  sink(TuiEvent::make_report(kind_out));
  return used;
}

Result<void> run_input_loop(const InputSources& sources, Capabilities& caps,
                            const std::atomic<bool>& stop, const EventSink& sink,
                            const std::function<void()>& handed) {
  using Clock = std::chrono::steady_clock;
  const auto done = [&handed] {
    if (handed) handed();
  };
  const Seams real_time;
  const Seams& seams = sources.seams != nullptr ? *sources.seams : real_time;
  InputParser parser(&caps);
  ReadEvents read_events(sink);
  const EventSink parsed = read_events.collector();
  std::array<char, 4096> buf{};
  bool input_open = true;
  auto input_at = Clock::now();  // when input bytes last came
  InputPauses pauses(seams.steady_ms());
  bool stop_handed = false;  // a pending SIGTSTP went out; looked at again after a wake
  while (!stop.load()) {
    std::array<pollfd, 4> fds{};
    fds[0] = {input_open ? sources.input : -1, POLLIN, 0};
    fds[1] = {sources.resize, POLLIN, 0};
    fds[2] = {stop_handed ? -1 : sources.signals, POLLIN, 0};
    fds[3] = {sources.signals_wake, POLLIN, 0};
    // A short wait while a sequence is pending (so a lone ESC is not held back), else a tick of
    // 100 ms so that `stop` is seen promptly; and a look when a pause becomes long enough to count
    // (InputPauses::next_look), so that the quiet after a key is handed on as it ends and a key
    // typed after a pause is known to have followed it.
    const auto now = Clock::now();
    const int64_t looked_at = seams.steady_ms();
    int wait_ms = 100;
    if (parser.waiting()) wait_ms = ms_until(input_at + InputParser::kEscapeTimeout, now);
    if (const auto look = pauses.next_look()) {
      wait_ms = static_cast<int>(
          std::clamp<int64_t>(*look - looked_at, 0, static_cast<int64_t>(wait_ms)));
    }
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(error_from_errno(errno));
    }
    if (stop.load()) break;
    // Input that was not ready: empty at least until the poll began, or, when it ran out its
    // time, until the time had passed.
    if (fds[0].revents == 0) pauses.seen_empty(looked_at + (ready == 0 ? wait_ms : 0));
    bool busy = false;  // events handed on, or input read: the quiet starts again after it
    // A terminal that reports its size in band sends the new size itself; only the others are
    // asked after SIGWINCH.
    if (fds[1].revents != 0 && drain_resize_pipe(sources.resize) &&
        !caps.features().in_band_resize) {
      if (auto size = query_window_size(sources.size_query)) {
        sink(TuiEvent::make_resize(*size));
        busy = true;
      }
    }
    if (fds[3].revents != 0) {
      drain_wake(sources.signals_wake);
      stop_handed = false;
    }
    if (fds[2].revents != 0) {
      stop_handed = hand_signals(sink);
      busy = true;
    }
    if (fds[0].revents != 0) {
      const ssize_t n = ::read(sources.input, buf.data(), buf.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        done();
        continue;
      }
      if (n < 0) return fail(error_from_errno(errno));
      input_at = Clock::now();
      const ReadStamp stamp = pauses.read(seams.steady_ms());
      if (n == 0) {
        // The input closed: stop polling it (it would report ready forever) and flush what is
        // pending, but keep serving resizes until told to stop.
        input_open = false;
        parser.time_out(parsed);
      } else {
        parser.feed(std::string_view(buf.data(), static_cast<size_t>(n)), parsed);
      }
      read_events.hand_on(static_cast<size_t>(n) == buf.size(), parser.take_pieces(),
                          parser.waiting(), stamp);
      busy = true;
    }
    const auto after = Clock::now();
    if (parser.waiting() && after - input_at >= InputParser::kEscapeTimeout) {
      parser.time_out(parsed);
      // A key a time-out settles (a lone ESC) came with the read that brought its bytes.
      if (read_events.hand_on_settled(parser.take_pieces(), parser.waiting(), pauses.last_read()) >
          0) {
        busy = true;
      }
    }
    done();
    if (busy) {
      pauses.handed(seams.steady_ms());
    } else if (const auto quiet = parser.waiting() ? std::nullopt : pauses.quiet_after()) {
      // The input quiet long enough after the last read, nothing held back: a key of that read
      // that waits for the pause after it may now answer its question.
      sink(TuiEvent::make_quiet(*quiet));
      done();
    }
  }
  return {};
}

}  // namespace vmr::tui
