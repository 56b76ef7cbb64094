// Words that hold a secret in every shape a user may paste where a word or a setting goes, with the
// texts of each that may never be shown, and the characters that may never reach the output raw:
// for tables of the roads by which the program shows a word back (an error, a hint, a log line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base58.hpp"

namespace vmr::testing {

struct SecretShape {
  std::string word;
  std::vector<std::string> secrets;  // texts that may not be shown
};

// The shapes: an address with an '@' in its query or fragment, user information, an '@' right
// after the scheme's "//" with an empty host, or behind a '\\'; a key pair in base58, its bytes as
// an array or a list, a recovery phrase, an API key, a bot token, an EVM key; and bidirectional
// controls. `host` is the "127.0.0.1:<port>" of a peer that counts what reaches it.
inline std::vector<SecretShape> secret_shapes(const std::string& host) {
  std::vector<uint8_t> pair(64);
  for (size_t i = 0; i < pair.size(); ++i) pair[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::string base58_pair = base58_encode(pair);
  std::string byte_list;
  for (size_t i = 0; i < 64; ++i)
    byte_list += (i > 0 ? "," : "") + std::to_string((i * 7 + 1) % 256);
  const std::string rlo = "\xe2\x80\xae";
  return {
      {"https://" + host + "/v1?email=ops@example.com&api-key=SECRETQK1", {"SECRETQK1", "ops@"}},
      {"--rpc-url=http://" + host + "/v1#token@SECRETFRAG", {"SECRETFRAG"}},
      {"ws://" + host + "/?a=b@c&token=SECRETTOKEN", {"SECRETTOKEN"}},
      {"HTTPS://U:SECRETPW8@" + host + "/", {"SECRETPW8"}},
      {"https://alice:a#SECRETPW9@" + host + "/", {"SECRETPW9", "alice"}},
      {"http:///@SECRETKEY1", {"SECRETKEY1"}},
      {"http://?@SECRETKEY2", {"SECRETKEY2"}},
      {"http://#@SECRETKEY3", {"SECRETKEY3"}},
      {"http://127.0.0.2:8123\\@SECRETHOST:8123/", {"SECRETHOST"}},
      {"--url=http://u:SECRETPW7\\@" + host + "/", {"SECRETPW7"}},
      {base58_pair, {base58_pair.substr(0, 24)}},
      {"[" + byte_list + "]", {byte_list.substr(0, 24)}},
      {byte_list, {byte_list.substr(0, 24)}},
      {"legal winner thank year wave sausage worth useful legal winner thank yellow",
       {"winner thank year"}},
      {"velmor_sk_SECRETAPI0123", {"SECRETAPI"}},
      {"123456789:SECRETBOTabcdefghijklmnopqrstuvwxyz01", {"SECRETBOT"}},
      {"0xdeadbeef5ec2e7" + std::string(56, 'a'), {"deadbeef5ec2e7"}},
      {"--key=0xdeadbeef5ec2e7" + std::string(56, 'b'), {"deadbeef5ec2e7"}},
      {"pool" + rlo + "gpj.exe", {}},
      {"--url=http://" + host + "/" + rlo + "x", {}},
      // A phrase joined by commas, '+' or numbers, a key pair with a character stuck to it, a key
      // in the name half of an option.
      {"legal,winner,thank,year,wave,sausage,worth,useful,legal,winner,thank,yellow",
       {"winner,thank,year"}},
      {"legal+winner+thank+year+wave+sausage+worth+useful+legal+winner+thank+yellow",
       {"winner+thank+year"}},
      {"1.legal 2.winner 3.thank 4.year 5.wave 6.sausage 7.worth 8.useful 9.legal 10.winner "
       "11.thank 12.yellow",
       {"winner 3.thank"}},
      {"x" + base58_pair, {base58_pair.substr(0, 24)}},
      {"--velmor_sk_live_SECRETOPT=1", {"SECRETOPT"}},
      {"-" + base58_pair + "=1", {base58_pair.substr(0, 24)}},
      // An address after the dashes of an option, its query holding a key.
      {"--https://" + host + "/v1?api-key=SECRETOPTQ", {"SECRETOPTQ"}},
      // Characters that draw nothing or reorder what follows, a title sequence, a line feed.
      {"ab\xd8\x9c"
       "cd\xe2\x80\x8b"
       "ef\xef\xbb\xbf"
       "gh\xe2\x80\xa8"
       "ij",
       {}},
      {"t\x1b]0;PWNED\x07", {}},
      {"velmor\n  forged line", {"\n  forged"}},
  };
}

// Never raw in any output: ESC, BEL, U+202E, U+061C, U+200B, U+FEFF, U+2028.
inline std::vector<std::string> raw_controls() {
  return {"\x1b",         "\x07",         "\xe2\x80\xae", "\xd8\x9c",
          "\xe2\x80\x8b", "\xef\xbb\xbf", "\xe2\x80\xa8"};
}

}  // namespace vmr::testing
