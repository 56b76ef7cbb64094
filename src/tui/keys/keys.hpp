// The key dispatch of the terminal application: every key the run loop takes from the event
// queue comes here. First the keys that apply whatever is focused (Ctrl+C), then the modal inputs
// (the unlock prompt, the Trade panel's text entry, the Wallet panel's prompts, the AI and Chan
// input lines, the menu, the help window), then the global keys (help, quit, zoom and split,
// menu, focus, panel toggles) and last the focused panel's commands. Every handler here is a
// function of the key, the UiState and the shared state behind it, so none needs a terminal.
#pragma once

#include <cstdint>
#include <optional>

#include "tui/state/panel_kind.hpp"
#include "tui/state/tui_event.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

enum class KeyResult : uint8_t { None, Quit, Suspend };

// Acts on one typed key; Quit when the user asked to quit (the run loop then stops), Suspend for
// Ctrl+Z (the run loop stops the process as SIGTSTP does). Takes the AppState lock itself where a
// key reads or writes shared data, so the caller must not hold it; without `ui.app` such keys do
// nothing.
KeyResult handle_key(UiState& ui, const KeyPress& key);

// A key that a paste typed: its character goes into the focused text field as text, and nothing
// else happens. The text fields are the unlock prompt's password, or on the focused panel the
// Trade panel's search or amount, the field of an open Wallet prompt, the AI input line and the
// Chan composer or search; each takes the characters it takes when typed. A line break or a tab
// never submits, confirms or moves a form: it separates words with one blank in the fields that
// hold words (the recovery phrase, the AI and Chan lines) and is dropped in the others. Letters
// never act as command keys, and where no text field has focus (a confirmation, the switcher, a
// list) the key does nothing. Takes the AppState lock itself.
void handle_pasted_key(UiState& ui, const KeyPress& key);

// The input has stayed quiet after a read (TuiEventKind::Quiet): a question whose key came in
// that read is answered now (the trade, the route or the SOL transfer starts, the new wallet's
// phrase goes, the model's post is queued); one whose key was followed by other input asks for the
// key again (tui/state/confirm_ask.hpp). Takes the AppState lock itself.
void handle_input_quiet(UiState& ui, const InputQuiet& quiet);

// A key typed while start-up still loads, before the screen is up: Ctrl+C quits, Ctrl+Z
// suspends, and q asks and quits as on the screen (`overlays.quit_pending` carries the question
// over to it); any other key only clears the question.
KeyResult loading_key(Overlays& overlays, const KeyPress& key);

enum class FocusDirection : uint8_t { Next, Previous };
// Moves the focus among the visible panels, wrapping; nothing with fewer than two.
void focus_move(UiState& ui, FocusDirection direction);

// Shows or hides `kind`. The last visible panel cannot be hidden; hiding the maximised panel
// restores the layout; the focus moves to the last visible panel when it falls past the end.
void toggle_panel(UiState& ui, PanelKind kind);

// Edits the trade form's open text: the pool search (at most 16 characters) while it is open,
// else the field being edited (amount or price, at most 20). A full field ignores the character.
void trade_text_append(const StateLock& held, UiState& ui, char c);
void trade_text_backspace(const StateLock& held, UiState& ui);

// "?" on the DeFi panel's migration view: closes the docs, or opens them at the tutorial of the
// selected migration's type (at the top when none is selected or it is no longer listed).
void migration_docs_key(UiState& ui);

}  // namespace vmr::tui
