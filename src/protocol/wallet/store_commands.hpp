// The subcommands that manage the wallets of the encrypted store: create, import-file,
// import-mnemonic, list, switch, delete and rename. Each handler receives the words after its
// subcommand word. Every one that changes the store holds the store's lock from its load to its
// save.
#pragma once

#include "core/command.hpp"

namespace vmr {

CommandResult wallet_create(Args words);
CommandResult wallet_import_file(Args words);
CommandResult wallet_import_mnemonic(Args words);
CommandResult wallet_list(Args words);
CommandResult wallet_switch(Args words);
CommandResult wallet_delete(Args words);
CommandResult wallet_rename(Args words);

}  // namespace vmr
