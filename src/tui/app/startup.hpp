// `vmr tui` from its words to its exit: the options, the state and its initial load, the
// background threads, the settings, the screen, and the shutdown in order.
#pragma once

#include <optional>
#include <string>

#include "core/command.hpp"
#include "core/crypto.hpp"
#include "core/settings.hpp"
#include "tui/app/background.hpp"
#include "tui/app/run_loop.hpp"
#include "tui/state/app_state.hpp"

namespace vmr::tui {

// Runs the terminal application with the words after `tui`. Ends early only for a configuration
// that cannot be loaded, an unknown --network value and --help; every other failure prints its
// note and the application runs with what it has. Returns the screen's result.
CommandResult tui_main(const Context& ctx, Args words);

// The same with the background threads' bodies and the terminal given (tests).
CommandResult tui_main_with(const Context& ctx, Args words, const BackgroundBodies& bodies,
                            const TuiTerminal& terminal);

// The network's PubSub endpoint in `settings`; a custom RPC URL does not change it.
std::string tui_ws_url(const Settings& settings, Network network);

// The key file the application signs with: `option` (--keypair), else VELMOR_KEYPAIR of
// `settings`, else the default key file under HOME; none when there is no home either.
std::optional<std::string> tui_keypair_path(const Settings& settings,
                                            std::optional<std::string_view> option);

// What the Wallet panel says for a key file that gave no signer: "cannot read keypair <path>: "
// and the cause (a link loop, permission denied, missing, a folder or a FIFO, "not a key file"
// and the check it failed), when the file was `named` (--keypair or VELMOR_KEYPAIR) or is there
// but unusable; empty for a signer, or for nothing at the default place.
std::string tui_signer_error(const Result<Keypair>& signer, const std::optional<std::string>& path,
                             bool named);

// Fills the relay identity from the loaded key file, which also becomes the wallet identity, or,
// without one, from a throwaway key drawn at random (the wallet identity then stays empty). The
// seed is stored XOR-ed with a fresh random mask, never in the clear. Takes the lock itself.
void tui_set_relay_identity(AppState& state, const Result<Keypair>& keypair);

}  // namespace vmr::tui
