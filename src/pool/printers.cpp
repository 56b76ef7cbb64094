/*
 * Writes the pool commands' shared messages to standard error. Fixed lines go out unchanged, while
 * the others have a word, a number or an error name filled in. Most wording comes from shared
 * constants, so a change there also reaches other users of the same constant. The printers keep no
 * state and return nothing, so a caller must still return its own error after printing one.
 */
#include "pool/printers.hpp"

#include <fmt/format.h>

#include <string>

#include "core/console.hpp"
#include "core/output.hpp"
#include "core/send_session.hpp"
#include "core/settings.hpp"
#include "pool/args.hpp"

namespace vmr {

void print_error_pool_address_required() { stderr_write(kPoolAddressRequiredLine); }

void print_error_invalid_pool_address_bare() { stderr_write(kPoolWordBare.text); }

void print_error_invalid_pool_address_quoted(std::string_view text) {
  // The word passes through shown_address_word before it is printed: the 9-character not-a-key
  // appears as <not an address: 9 characters>, while x appears unchanged.
  print_filled(kPoolWordQuoted.text, {{"{word}", shown_address_word(text)}});
}

void print_error_invalid_pool_address(std::string_view text) {
  print_filled(kPoolWordLabelled.text, {{"{word}", shown_address_word(text)}});
}

void print_invalid_pool_address(std::string_view text) {
  print_filled(kPoolWordPlain.text, {{"{word}", shown_address_word(text)}});
}

void print_error_fetching_pool(Error error) { print_with_error(kErrorFetchingPoolLine, error); }

void print_error_fetch_pool_failed(Error error) {
  print_with_error(kErrorFetchPoolFailedLine, error);
}

void print_pool_not_found(std::string_view text) {
  print_filled(kPoolNotFoundLine, {{"{account}", text}});
}

void print_error_pool_not_found() { stderr_write(kErrorPoolNotFoundLine); }

void print_error_invalid_pool_data() { stderr_write(kErrorInvalidPoolDataLine); }

void print_error_parsing_pool_data(Error error) {
  print_with_error(kErrorParsingPoolDataLine, error);
}

// The second newline leaves a blank line between this progress message and whatever is printed
// next.
void print_fetching_pool(std::string_view text) { eprint("Fetching pool {}...\n\n", text); }

void print_error_pool_already_exists(std::string_view pool) {
  eprint("Error: Pool already exists at {}\n", pool);
}

void print_error_bad_direction() { stderr_write("Error: Direction must be '0to1' or '1to0'\n"); }

void print_invalid_amp_value(std::string_view text) {
  print_filled(kInvalidAmpValueLine, {{"{value}", shown_word(text)}});
}

void print_error_amp_out_of_range(uint64_t amp) {
  // The limits are spelled out in the text, so they must be edited together with kMaxCreateAmp.
  // The refused value prints without separators, 100001 for example.
  eprint("Error: Amp must be between 1 and 100,000. Got: {}\n", amp);
}

void print_error_no_keypair() { stderr_write(kNoKeypairLine); }

void print_error_no_keypair_hint() { stderr_write(kNoKeypairHintLine); }

void print_error_keypair_load_failed(Error error) {
  print_with_error(kKeypairLoadFailedLine, error);
}

void print_error_user_input_ata() { stderr_write("Failed to derive user input ATA\n"); }

void print_error_user_output_ata() { stderr_write("Failed to derive user output ATA\n"); }

void print_error_user_lp_ata() { stderr_write("Failed to derive user LP ATA\n"); }

void print_timelock_note() {
  stderr_write("\nThis starts a 1-hour timelock. After the timelock expires,\n");
}

}  // namespace vmr
