// What the terminal says it supports, learnt from its answers to the start-up queries. The input
// reader records each answer here as it arrives; the main thread waits for the answer to the
// last query (the primary device attributes), which ends the detection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace vmr::tui {

// The start-up queries, written in one piece: the modes for pixel mouse reports (1016), grapheme
// widths (2027) and colour-scheme reports (2031); in-band resize reports switched on (2048, which
// a terminal that has them answers with its size); explicit-width and scaled text, each tried on
// a blank at the home position and followed by a cursor position request; the terminal's name
// and version (twice, in the two forms terminals answer); the keyboard protocol's flags; a
// graphics query; and the primary device attributes, which every terminal answers.
inline constexpr std::string_view kCapabilityQueries =
    "\x1b[?1016$p\x1b[?2027$p\x1b[?2031$p\x1b[?2048h\x1b[H\x1b]66;w=1; \x1b\\\x1b[6n\x1b[H"
    "\x1b]66;s=2; \x1b\\\x1b[> q\x1b[6n\x1b[>0q\x1b[?u\x1b_Gi=1,a=q\x1b\\\x1b[c";

// How long the main thread waits for the primary device attributes.
inline constexpr std::chrono::milliseconds kCapabilityWait{250};

enum class ColourScheme : uint8_t { Unknown = 0, Dark = 1, Light = 2 };

struct TerminalFeatures {
  bool pixel_mouse = false;            // mode 1016 recognised
  bool grapheme_width = false;         // mode 2027 recognised
  bool colour_scheme_reports = false;  // mode 2031 recognised
  bool in_band_resize = false;         // a size report arrived in-band (mode 2048)
  bool explicit_width = false;         // the blank of width 1 moved the cursor one column
  bool scaled_text = false;            // the blank at scale 2 moved the cursor two columns
  bool keyboard_protocol = false;      // the keyboard flags were answered
  bool graphics = false;               // the graphics query was answered "OK"
  uint8_t keyboard_flags = 0;          // as answered
  ColourScheme colour_scheme = ColourScheme::Unknown;
  bool primary_attributes = false;  // the last answer arrived: detection is over
};

// The reader's record of the answers; safe to use from any thread.
class Capabilities {
 public:
  // True until the primary device attributes arrive: while detecting, a cursor position report
  // is read as the answer to a query (afterwards the same bytes are F3 with modifiers).
  bool detecting() const;

  // Answers, as the input parser recognises them.
  void on_mode_report(unsigned mode, unsigned value);  // DECRPM: CSI ? mode ; value $ y
  void on_cursor_report(unsigned row, unsigned col);   // CPR while detecting
  void on_keyboard_flags(unsigned flags);              // CSI ? flags u
  void on_graphics_reply(std::string_view body);       // APC G ... ST
  void on_in_band_resize();                            // CSI 48 ; ... t
  void on_colour_scheme(unsigned value);               // CSI ? 997 ; value n (1 dark, 2 light)
  void on_primary_attributes();                        // CSI ? ... c: ends the detection
  void on_status_report();                             // CSI 0 n: the terminal is ready

  // Waits until the primary device attributes have arrived, at most `limit`; true when they
  // did.
  bool wait_for_primary_attributes(std::chrono::milliseconds limit = kCapabilityWait);

  TerminalFeatures features() const;

  // How many status reports (the answers to CSI 5 n) have arrived so far.
  unsigned status_reports() const;
  // Waits until more than `seen` status reports have arrived, at most `limit`; true when one did.
  // A terminal answers in order, so by then every answer it owed before that one has been read.
  bool wait_for_status_report(unsigned seen, std::chrono::milliseconds limit);

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  TerminalFeatures features_;
  unsigned cursor_reports_ = 0;
  unsigned status_reports_ = 0;
};

}  // namespace vmr::tui
