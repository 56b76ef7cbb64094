// Keys and trade steps that other parts of the application handle: the AI and Chan panels' input
// (tui/keys/ai_chan_input.cpp), the Wallet panel's prompts and the unlock prompt, the route
// comparison and the trade workers. The key dispatch calls them where their keys belong.
#pragma once

#include "tui/state/app_state.hpp"
#include "tui/state/tui_event.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

// The AI panel's keys: its input line while open, and the keys its own commands do not take.
void ai_panel_key(UiState& ui, const KeyPress& key);
// A pasted character for the AI panel: into its input line when open (a `separator`, a pasted
// line break or tab, as one blank between words), else nothing.
void ai_panel_type(UiState& ui, char c, bool separator);
// Whether the AI panel takes every key but Ctrl+C: its input line is open, or a post the model
// asked for waits for y or n.
bool ai_input_open(const UiState& ui);
// The input has been quiet after a read: when that is the pause after the y that waits on the
// model's post, the post is queued for the relay.
void ai_post_quiet(UiState& ui, const InputQuiet& quiet);
// The Chan panel's keys.
void chan_panel_key(const KeyPress& key, AppState& state);
// A pasted character for the Chan panel: into its composer (a `separator` as one blank between
// words) or its search (separators dropped) when open, else nothing.
void chan_panel_type(AppState& state, char c, bool separator);
// Whether the Chan panel takes every key but Ctrl+C: its composer or its search is open.
bool chan_composer_open(const UiState& ui);

// The wallet-store unlock prompt's keys (every key while it is open).
void unlock_prompt_key(UiState& ui, const KeyPress& key);
// A pasted character for the unlock prompt: into the password, which a paste never submits.
void unlock_prompt_type(UiState& ui, char c);
// The Wallet panel's prompts (switcher, create, import, follow, send) while one is open.
void wallet_prompt_key(UiState& ui, const KeyPress& key);
// A pasted character for the open Wallet prompt: into the field being typed (a `separator` as
// one blank between the words of the recovery phrase, dropped elsewhere); nothing while the
// prompt waits for a key (the switcher, a confirmation, the phrase shown, the choice of source).
void wallet_prompt_type(UiState& ui, char c, bool separator);

// Searches the routes of the trade form's pair and amount again; the route c executes counts as
// shown from now on.
void search_trade_routes(const StateLock& held, UiState& ui);
// Whether the best route of the last search is valid and beats the direct quote.
bool best_route_beats_direct(const StateLock& held, const UiState& ui);

}  // namespace vmr::tui
