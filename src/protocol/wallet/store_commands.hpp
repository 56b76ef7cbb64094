// The subcommands that manage the wallets of the encrypted store: create, import-file,
// import-mnemonic, list, switch, delete and rename. Each handler receives the words after its
// subcommand word. Every one that changes the store holds the store's lock from its load to its
// save.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult wallet_create(const Context& ctx, Args words);
CommandResult wallet_import_file(const Context& ctx, Args words);
CommandResult wallet_import_mnemonic(const Context& ctx, Args words);
CommandResult wallet_list(const Context& ctx, Args words);
CommandResult wallet_switch(const Context& ctx, Args words);
CommandResult wallet_delete(const Context& ctx, Args words);
CommandResult wallet_rename(const Context& ctx, Args words);

}  // namespace vmr
