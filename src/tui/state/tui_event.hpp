// One event of the terminal application's main loop: what the input reader and the ticker hand
// to the render loop through the event queue. Plain data, copied by value into the queue.
#pragma once

#include <cstdint>

namespace vmr::tui {

// Low four bits of `TuiEvent::tag`; bit 4 marks a key that came in a paste.
enum class TuiEventKind : uint8_t {
  Key = 0,
  Resize = 1,
  Mouse = 2,
  Report = 3,       // a terminal reply the main loop ignores
  OtherReport = 4,  // likewise
  Tick = 5,
  // A signal the input loop took (`TuiEvent::signal`): SIGTSTP puts the terminal back and stops,
  // SIGINT, SIGTERM, SIGHUP and SIGQUIT put it back and end the program by that signal.
  Signal = 6,
  Resume = 7,  // SIGCONT: take the terminal again and draw it whole
  // No input has come for a while after a read (`TuiEvent::quiet`): a confirming key of that read
  // answers its question only now (tui/state/confirm_ask.hpp).
  Quiet = 8,
};

// Code points of named keys; printable keys carry their own code point (32..126), control
// keys the letter they are typed with plus kModCtrl (Ctrl+C is 'c' with kModCtrl).
inline constexpr uint32_t kKeyTab = 9;
inline constexpr uint32_t kKeyEnter = 13;
inline constexpr uint32_t kKeyEscape = 27;
inline constexpr uint32_t kKeySpace = 32;
inline constexpr uint32_t kKeyBackspace = 127;
inline constexpr uint32_t kKeyDelete = 57349;
inline constexpr uint32_t kKeyLeft = 57350;
inline constexpr uint32_t kKeyRight = 57351;
inline constexpr uint32_t kKeyUp = 57352;
inline constexpr uint32_t kKeyDown = 57353;
inline constexpr uint32_t kKeyPageUp = 57354;
inline constexpr uint32_t kKeyPageDown = 57355;
inline constexpr uint32_t kKeyHome = 57356;
inline constexpr uint32_t kKeyEnd = 57357;

// Modifier bits of keys and mouse events.
inline constexpr uint8_t kModShift = 1;
inline constexpr uint8_t kModAlt = 2;
inline constexpr uint8_t kModCtrl = 4;
inline constexpr uint8_t kModSuper = 8;

struct KeyPress {
  uint32_t codepoint = 0;
  uint8_t mods = 0;
  uint8_t text_len = 0;  // bytes used in `text`
  char text[14] = {};    // the UTF-8 text the key produced, if any (upper-case H for Shift+h)
  // The key did not come alone in its read: other keys, pasted text or a paste's marker came with
  // it (a paste the terminal did not mark, keys another program typed), or the read before it
  // filled the buffer. A confirmation does not take it (tui/state/confirm_ask.hpp).
  bool in_burst = false;
  // When the read that brought the key returned, on the input clock (Seams::steady_ms), and for
  // how long no input at all had come before that read: a confirmation's pause is measured so.
  int64_t read_ms = 0;
  uint32_t quiet_ms = 0;
  uint32_t read_id = 0;  // which read brought it: the input loop counts its reads from 1
};

// The input seen empty for `quiet_ms` since the events of read `read_id` were handed on, with no
// read after it: given once a read, when the pause after it has lasted kConfirmAfterMs.
struct InputQuiet {
  uint32_t read_id = 0;
  uint32_t quiet_ms = 0;
};

struct WindowSize {
  uint16_t rows = 0;
  uint16_t cols = 0;
  uint16_t x_pixel = 0;
  uint16_t y_pixel = 0;
};

enum class MouseButton : uint8_t {
  Left = 0,
  Middle = 1,
  Right = 2,
  None = 3,
  WheelUp = 4,
  WheelDown = 5,
  Other = 6
};
enum class MouseAction : uint8_t { Press = 0, Release = 1, Motion = 2, Drag = 3 };

struct MouseEvent {
  uint16_t col = 0;  // 0-based
  uint16_t row = 0;  // 0-based
  MouseButton button = MouseButton::None;
  uint8_t mods = 0;
  MouseAction action = MouseAction::Press;
};

struct TuiEvent {
  static constexpr uint8_t kPastedBit = 16;

  uint8_t tag = static_cast<uint8_t>(TuiEventKind::Tick);
  union {
    KeyPress key;
    WindowSize resize;
    MouseEvent mouse;
    int signal;  // kind Signal: its number
    InputQuiet quiet;
  };

  TuiEvent() : key{} {}
  TuiEventKind kind() const { return static_cast<TuiEventKind>(tag & 15); }
  // A key typed by a paste rather than by the keyboard.
  bool pasted() const { return (tag & kPastedBit) != 0; }

  static TuiEvent make_key(const KeyPress& k) {
    TuiEvent e;
    e.tag = static_cast<uint8_t>(TuiEventKind::Key);
    e.key = k;
    return e;
  }
  static TuiEvent make_pasted_key(const KeyPress& k) {
    TuiEvent e = make_key(k);
    e.tag |= kPastedBit;
    return e;
  }
  static TuiEvent make_resize(const WindowSize& s) {
    TuiEvent e;
    e.tag = static_cast<uint8_t>(TuiEventKind::Resize);
    e.resize = s;
    return e;
  }
  static TuiEvent make_mouse(const MouseEvent& m) {
    TuiEvent e;
    e.tag = static_cast<uint8_t>(TuiEventKind::Mouse);
    e.mouse = m;
    return e;
  }
  static TuiEvent make_report(TuiEventKind kind = TuiEventKind::Report) {
    TuiEvent e;
    e.tag = static_cast<uint8_t>(kind);
    return e;
  }
  static TuiEvent make_tick() { return TuiEvent{}; }  // kind 5, zero payload
  static TuiEvent make_signal(int signal) {
    TuiEvent e;
    e.tag = static_cast<uint8_t>(TuiEventKind::Signal);
    e.signal = signal;
    return e;
  }
  static TuiEvent make_quiet(const InputQuiet& q) {
    TuiEvent e;
    e.tag = static_cast<uint8_t>(TuiEventKind::Quiet);
    e.quiet = q;
    return e;
  }
  static TuiEvent make_resume() {
    TuiEvent e;
    e.tag = static_cast<uint8_t>(TuiEventKind::Resume);
    return e;
  }
};

}  // namespace vmr::tui
