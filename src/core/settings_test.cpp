// The settings table: time-out values read from the environment, and the redacted form in which
// addresses are shown.
#include "core/settings.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "core/service_endpoints.hpp"
#include "core/strings.hpp"
#include "support/captured_stderr.hpp"
#include "support/scoped_env.hpp"

namespace vmr {
namespace {

constexpr const char* kControl =
    "<address not shown: a space or control character before its path>";
constexpr const char* kBackslash = "<address not shown: a backslash before its path>";
constexpr const char* kTwoAts = "<address not shown: more than one @ before its path>";
constexpr const char* kLateAt = "<address not shown: an @ after its host>";
constexpr const char* kHost = "<address not shown: a host that does not read>";
constexpr const char* kPort = "<address not shown: a port that is not a number from 1 to 65535>";
constexpr const char* kKey = "<a key: not shown>";

TEST(RedactUrl, HidesCredentialsQueryValuesAndPathKeys) {
  struct Case {
    std::string url;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"https://api.mainnet-beta.solana.com", "https://api.mainnet-beta.solana.com"},
      {"http://127.0.0.1:8899", "http://127.0.0.1:8899"},
      {"https://host.example/rpc/v2", "https://host.example/rpc/v2"},
      {"https://user:pass@host.example/rpc", "https://***@host.example/rpc"},
      {"https://token@host.example:8443", "https://***@host.example:8443"},
      // An authority that is not plain is not shown: more than one '@', or an '@' after it where
      // a password holding '/', '?' or '#' would put it (what reads as host or port may be part
      // of the password).
      {"https://u:p@ss@host.example/", kTwoAts},
      {"https://host.example/path@x", kLateAt},
      {"https://alice:s3cr/et@rpc.example.com/v1", kLateAt},
      {"https://alice:pass#word@rpc.example.com/", kLateAt},
      {"https://alice:pa?ss=1@rpc.example.com/x?k=v", kLateAt},
      {"https://alice:p@ss/w#o?r@d@rpc.example.com:8443/", kLateAt},
      {"https://u:p@h/x?email=a@b", kLateAt},
      {"https://h:8443/x?email=a@b", kLateAt},
      {"http:///@KEYMARK", kLateAt},
      // The authority ends at the first '/', '?' or '#': an '@' in the query or the fragment of
      // a bare host is hidden with them.
      {"https://rpc.example.com/v1?email=ops@example.com&api-key=SECRETQK1",
       "https://rpc.example.com/v1?***"},
      {"https://rpc.example.com/v1#token@SECRET", "https://rpc.example.com/v1#***"},
      {"ws://relay.example/?a=b@c&token=t", "ws://relay.example/?***"},
      {"http://?@KEYMARK", "http://?***"},
      {"http://#@KEYMARK", "http://#***"},
      {"file:///etc/hostname", "file:///etc/hostname"},
      // A file's path keeps its long names; only a key in it is hidden. A host makes it an
      // address again.
      {"/tmp/vmr-keypair-z5t5ow/missing.json", "/tmp/vmr-keypair-z5t5ow/missing.json"},
      {"./keys/my-long-wallet-name.json", "./keys/my-long-wallet-name.json"},
      {"~/wallets/abcdefghijklmnopq1.json", "~/wallets/abcdefghijklmnopq1.json"},
      {"/k/" + base58_encode(std::vector<uint8_t>(64, 5)) + ".json", "/k/***"},
      {"//host/v2/KEYPATHabcdefghijklmnop", "//host/v2/***"},
      {"keys/KEYPATHabcdefghijklmnop", "keys/***"},
      // A key where an address goes is not shown at all.
      {base58_encode(std::vector<uint8_t>(64, 7)), kKey},
      {"http://u:p@velmor_sk_abc.example/", kKey},
      // A '\' in the authority (a browser reads it as '/'), a blank or control byte in it, a host
      // that does not read and a port that is not one.
      {"http://127.0.0.2:8123\\@127.0.0.1:8123/", kBackslash},
      {"http://u\\x@h/", kBackslash},
      {"http://h\r\n/a b?k=\x1b", kControl},
      {"http://a b@h/", kControl},
      {"http://h\xe2\x80\xae/", kControl},
      {"http://h%41/", kHost},
      {"http://[fe80::1%eth0]:80/", kHost},
      {"http://[::1/", kHost},
      {"http://[::1]x/", kHost},
      {"http://a:b:c/", kHost},
      {"http://h:99999/", kPort},
      {"http://h:-1/", kPort},
      {"http://h:/", kPort},
      {"http://h:+80/", kPort},
      {"http://h:0/", kPort},
      {"http://h:123456789012345678901/", kPort},
      {"http://8545/", "http://8545/"},
      {"http://h:65535/a\\b", "http://h:65535/a\\b"},
      {"http://h/a\\abcdefghijklmnopq\\b", "http://h/a\\***\\b"},
      // Whatever the scheme looks like: refused, misspelt, led by blanks, or none.
      {"ftp://alice:secret@rpc.example.com/", "ftp://***@rpc.example.com/"},
      {"file://alice:secret@h/etc", "file://***@h/etc"},
      {" https://alice:hunter@rpc.example.com/", " https://***@rpc.example.com/"},
      {"\t\x1bhttps://alice:hunter@h/", "\\x09\\x1bhttps://***@h/"},
      {"http//alice:secret@rpc.example.com/x", "http//***@rpc.example.com/x"},
      {"HTTPS:/alice:secret@h", "HTTPS:/***@h"},
      {"https:alice:secret@h", "***@h"},
      {"alice:secret@h", "***@h"},
      {"x:alice:secret@h/", "***@h/"},
      {"alice//secret@h", kLateAt},
      {"@h", "***@h"},
      // The query and the fragment are hidden whole.
      {"https://rpc.example/?api-key=abc123", "https://rpc.example/?***"},
      {"https://rpc.example/v1?api-key=abc&x=1&empty=&flag", "https://rpc.example/v1?***"},
      {"https://rpc.example/v1?&a=1&&b=c=d", "https://rpc.example/v1?***"},
      {"https://rpc.example?token=t", "https://rpc.example?***"},
      {"https://rpc.example/x?", "https://rpc.example/x?"},
      {"https://a:b@rpc.example/x?k=v#frag", "https://***@rpc.example/x?***#***"},
      {"https://rpc.example/x#frag?k=v", "https://rpc.example/x#***"},
      {"https://rpc.example/x#", "https://rpc.example/x#"},
      {"http://[::1]:8899/rpc?api-key=k", "http://[::1]:8899/rpc?***"},
      {"http://u:p@[2001:db8::7]:8899/", "http://***@[2001:db8::7]:8899/"},
      {"user:pass@host.example:8899/rpc?k=v", "***@host.example:8899/rpc?***"},
      {"host.example:8899/rpc?api-key=k", "host.example:8899/rpc?***"},
      {"localhost", "localhost"},
      {"", ""},
      // Keys that providers put in the path: every long segment mixing letters and digits.
      {"https://solana-mainnet.g.example.com/v2/Xk3fP9qLm2Rt7Vw1Yz8BcD4",
       "https://solana-mainnet.g.example.com/v2/***"},
      {"https://fancy-name.solana-mainnet.example.pro/3f9c2a7b1e8d4c6f0a5b9e2d7c1f8a4b/",
       "https://fancy-name.solana-mainnet.example.pro/***/"},
      {"https://rpc.example/a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "https://rpc.example/***"},
      {"https://api.example.org/bot123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/getUpdates",
       "https://api.example.org/***/getUpdates"},
      {"https://mainnet.example.io/?api-key=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
       "https://mainnet.example.io/?***"},
      {"https://user:s3cretPassw0rd@rpc.example:8443/solana/Ab12Cd34Ef56Gh78?x=1",
       "https://***@rpc.example:8443/solana/***?***"},
      {"wss://relay.example/vmrchan/Ab12Cd34Ef56Gh78Ij", "wss://relay.example/vmrchan/***"},
      {"host.example/v2/Ab12Cd34Ef56Gh78", "host.example/v2/***"},
      // Exactly 16 mixed characters are hidden; 15 are not.
      {"https://rpc.example/Ab12Cd34Ef56Gh78", "https://rpc.example/***"},
      {"https://rpc.example/Ab12Cd34Ef56Gh7", "https://rpc.example/Ab12Cd34Ef56Gh7"},
      {"https://rpc.example//v2//", "https://rpc.example//v2//"},
      // 16 or more letters, digits, '-' and '_' are a key whatever their mix: all letters, all
      // digits, with dashes or underscores.
      {"https://rpc.example/getProgramAccounts/abcdefghijklmnopqrst",
       "https://rpc.example/***/***"},
      {"https://rpc.example/12345678901234567890", "https://rpc.example/***"},
      {"https://rpc.example/1234567890123456", "https://rpc.example/***"},
      {"https://rpc.example/abcdefghijklmnop/x", "https://rpc.example/***/x"},
      {"https://rpc.example/QWERTYUIOPASDFGHJKLZ", "https://rpc.example/***"},
      {"https://rpc.example/abcd-efgh_ijkl-mnop", "https://rpc.example/***"},
      {"https://rpc.example/k/AbCdEfGhIjKlMnOpQrS", "https://rpc.example/k/***"},
      // Shorter words stay, and so do long segments of other characters without digits.
      {"https://rpc.example/abcdefghijklmno", "https://rpc.example/abcdefghijklmno"},
      {"https://rpc.example/123456789012345", "https://rpc.example/123456789012345"},
      {"https://rpc.example/v1/solana-mainnet/rpc", "https://rpc.example/v1/solana-mainnet/rpc"},
      {"https://rpc.example/docs/getting.started.html",
       "https://rpc.example/docs/getting.started.html"},
      // A percent escape may encode anything: its segment is hidden, short or long.
      {"https://rpc.example/v2/%41b12%43d", "https://rpc.example/v2/***"},
      {"https://rpc.example/%2Fsecret/x", "https://rpc.example/***/x"},
      {"https://rpc.example/a%zzb/100%", "https://rpc.example/a%zzb/100%"},
      // A run of 16 or more is a key also when a suffix follows it: the whole segment is hidden.
      {"https://h/v2/abcdefghijklmnopqrstuvwxyz.json", "https://h/v2/***"},
      {"https://h/a-b_c-d_e-f_g-h_i;x", "https://h/***"},
      {"https://h/x.abcdefghijklmnop", "https://h/***"},
      {"https://h/v2/abcdefghijklmno.json/x", "https://h/v2/abcdefghijklmno.json/x"},
      {"https://h/abcdefgh.ijklmnopq;rstuvwxyz", "https://h/abcdefgh.ijklmnopq;rstuvwxyz"},
      // Control bytes are shown escaped, wherever they stand; spaces as they are.
      {"http://127.0.0.1:9/\x1b]0;PWNED\x07", "http://127.0.0.1:9/\\x1b]0;PWNED\\x07"},
      {"http://h/a b?k=\x1b", "http://h/a b?***"},
      {"http://h/a\xe2\x80\xae"
       "b",
       "http://h/a\\xe2\\x80\\xaeb"},
      {"https://h/\xc2\x9b"
       "2J/\xff",
       "https://h/\\xc2\\x9b2J/\\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(redact_url(c.url), c.shown);
  }
}

// Generated addresses, each with a marker right after an '@' in its path, query or fragment, or
// after an '@' that follows a '\\' (which a browser reads as '/'), among pieces of every kind
// (user information, hosts, ports, '@', '\\', controls, bidirectional controls, blanks): the
// marker is never shown, by the redactor or as a typed word, and no control reaches the output.
TEST(RedactUrl, GeneratedAddressesNeverShowTheMarker) {
  std::mt19937 random(20261217);
  // Each start fixes how the address begins (a scheme, a misspelt one, none), so that no piece
  // after it can make the lead's '@' part of the authority.
  const std::vector<std::string> starts = {"http://", "https://", "ws://",  "HTTPS://", "http:/h",
                                           "http//",  "u:p@h",    " ws://", "ftp://",   "\tx://"};
  const std::vector<std::string> pieces = {"",
                                           "u",
                                           "u:p",
                                           "h.example",
                                           "127.0.0.1",
                                           "[::1]",
                                           ":8080",
                                           "@",
                                           "/",
                                           "?",
                                           "#",
                                           "\\",
                                           "a=b",
                                           "&",
                                           ":",
                                           "%40",
                                           "x.y",
                                           "\x1b[2J",
                                           "\xe2\x80\xae",
                                           " ",
                                           "\t",
                                           "//",
                                           "@@",
                                           "\\@",
                                           "[",
                                           "]",
                                           "8545",
                                           "0x7f.1"};
  const std::vector<std::string> leads = {"/@",  "?@",  "#@",   "/x@",   "?a=b@",
                                          "#t@", "\\@", "\\x@", "/\\@",  "//@",
                                          "?#@", "#?@", "/a?@", "/a#b@", "\\/@"};
  const std::string marker = "MARKQZ";
  for (int i = 0; i < 5000; ++i) {
    std::string url = starts[random() % starts.size()];
    for (unsigned k = random() % 5; k > 0; --k) url += pieces[random() % pieces.size()];
    url += leads[random() % leads.size()] + marker;
    for (unsigned k = random() % 4; k > 0; --k) url += pieces[random() % pieces.size()];
    for (const std::string& shown :
         {redact_url(url), shown_word(url), shown_word("--url=" + url)}) {
      if (shown.find(marker) != std::string::npos || shown.find('\x1b') != std::string::npos ||
          shown.find('\t') != std::string::npos ||
          shown.find("\xe2\x80\xae") != std::string::npos) {
        ADD_FAILURE() << "'" << url << "' shown as '" << shown << "'";
        return;
      }
    }
  }
}

// `count` numbers from 0 to 255 written with `separator` between them.
std::string bytes_list(size_t count, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += separator;
    out += std::to_string((i * 37) % 256);
  }
  return out;
}

const std::string kPhrase =
    "abandon ability able about above absent absorb abstract absurd abuse access accident";

// A typed word shown back in an error: an address inside it redacted, the "--name=" of an option
// kept, control bytes escaped; an ordinary word (a public key too) as typed.
TEST(ShownWord, AddressesRedactedAndControlBytesEscaped) {
  struct Case {
    std::string word;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"--bogus", "--bogus"},
      {"pool", "pool"},
      {"So11111111111111111111111111111111111111112",
       "So11111111111111111111111111111111111111112"},
      {"--mint=So11111111111111111111111111111111111111112",
       "--mint=So11111111111111111111111111111111111111112"},
      {"--rpc-url=http://u:SECRETPW1@127.0.0.1:7005/v2/KEYPATHabcdefghijklmnop1234"
       "?api-key=SECRETQUERY1",
       "--rpc-url=http://***@127.0.0.1:7005/v2/***?***"},
      {"--url= https://alice:hunter@h/", "--url= https://***@h/"},
      {"--rpc=https://u:RHPW@h/\x1b]0;x\x07\x9b", "--rpc=https://***@h/\\x1b]0;x\\x07\\x9b"},
      {"--url=http//alice:s3cr/et@h/", std::string("--url=") + kLateAt},
      {"https://u:pw@h/?k=v", "https://***@h/?***"},
      {"https://h:1/v2/KEYPATHabcdefghijklmnop1234", "https://h:1/v2/***"},
      // Without a scheme and "//" or an '@' a word is text, a question's '?' and '#' too.
      {"-5% by Friday?", "-5% by Friday?"},
      {"h:1/v2/KEYPATHabcdefghijklmnop1234", "h:1/v2/KEYPATHabcdefghijklmnop1234"},
      {"#1 pick? yes/no", "#1 pick? yes/no"},
      {"?\xe2\x80\xae\xd8\x9c", "?\\xe2\\x80\\xae\\xd8\\x9c"},
      {"-x\x1b[2J\xc2\x9b", "-x\\x1b[2J\\xc2\\x9b"},
      {"--a=b", "--a=b"},
      // No option name before the '=': the word is read as one address.
      {"-u:pa=ss@h", "***@h"},
      {"--x\x1b=u:p@h", kControl},
      // A word without an address is shown as typed, a backslash or a blank in it too.
      {"C:\\keys\\id.json", "C:\\keys\\id.json"},
      {"two words", "two words"},
      {"a\xe2\x81\xa6"
       "b\xe2\x80\x8f",
       "a\\xe2\\x81\\xa6b\\xe2\\x80\\x8f"},
      // A key in any of its shapes is not shown, in an option's value too.
      {base58_encode(std::vector<uint8_t>(64, 7)), kKey},
      {"--key=" + base58_encode(std::vector<uint8_t>(64, 200)), std::string("--key=") + kKey},
      {bytes_list(64, ","), kKey},
      {"[" + bytes_list(32, ", ") + "]", kKey},
      {bytes_list(32, " "), kKey},
      {kPhrase, kKey},
      {"velmor_sk_0123456789abcdef", kKey},
      {"--token=123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawQ", std::string("--token=") + kKey},
      // A key in an option's name, or stuck to other characters, or a phrase joined by commas.
      {"--velmor_sk_live_0123=1", std::string(kKey) + "=1"},
      {"-" + base58_encode(std::vector<uint8_t>(64, 3)) + "=1", std::string(kKey) + "=1"},
      {"x" + base58_encode(std::vector<uint8_t>(64, 5)), kKey},
      {"abandon,ability,able,about,above,absent,absorb,abstract,absurd,abuse,access,accident",
       kKey},
      {"0x" + std::string(64, 'a'), kKey},
      {"0X" + std::string(63, 'F') + "1", kKey},
      {"https://" + base58_encode(std::vector<uint8_t>(64, 9)) + "/", kKey},
      // Near shapes that are no key stay.
      {base58_encode(std::vector<uint8_t>(32, 7)), base58_encode(std::vector<uint8_t>(32, 7))},
      {bytes_list(31, ","), bytes_list(31, ",")},
      {"0x" + std::string(40, 'a'), "0x" + std::string(40, 'a')},
      {"abandon abandon abandon", "abandon abandon abandon"},
      {std::string("a\0b", 3), "a\\x00b"},
      // An address after other text: the text as text, the address redacted.
      {"--https://h/v1?api-key=SECRET", "--https://h/v1?***"},
      {"--http//h/?api-key=SECRET", "--http//h/?***"},
      {"-\x1b[2Jwss://h/v2/KEYPATHabcdefghijklmnop1234", "-\\x1b[2Jwss://h/v2/***"},
      {"url:https://h/#SECRET", "url:https://h/#***"},
      {"see C:/keys and http:x", "see C:/keys and http:x"},
      {"10:30 //a", "10:30 //a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(shown_word(c.word), c.shown);
  }
}

// A word typed where an address was asked is shown only when it could be one: up to 44 base58
// characters; anything else is named by its length, whatever it holds.
TEST(ShownAddressWord, OnlyWhatCouldBeAnAddress) {
  const std::string pair = base58_encode(std::vector<uint8_t>(64, 7));
  struct Case {
    std::string word;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"So11111111111111111111111111111111111111112",
       "So11111111111111111111111111111111111111112"},
      {"11111111111111111111111111111111", "11111111111111111111111111111111"},
      {"abc", "abc"},
      {std::string(44, 'z'), std::string(44, 'z')},
      {std::string(45, 'z'), "<not an address: 45 characters>"},
      {"", "<not an address: 0 characters>"},
      {"0", "<not an address: 1 character>"},
      {"x" + pair, fmt::format("<not an address: {} characters>", pair.size() + 1)},
      {kPhrase, fmt::format("<not an address: {} characters>", kPhrase.size())},
      {"https://u:pw@h/", "<not an address: 15 characters>"},
      {"-5% by Friday?", "<not an address: 14 characters>"},
      {"\x1b]0;x\x07", "<not an address: 6 characters>"},
      {"caf\xc3\xa9\xe2\x80\xae", "<not an address: 5 characters>"},
      {"\xff\xfe", "<not an address: 2 characters>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(shown_address_word(c.word), c.shown);
  }
}

// The one check of every address the program opens: the scheme in any case, no space or control
// byte anywhere, and no user information in a relay URL; the refusal shows the address redacted
// with its control bytes escaped.
TEST(EndpointUrl, SchemeControlBytesAndRelayUserInformation) {
  constexpr std::string_view kHttp = ". Must start with http:// or https://";
  constexpr std::string_view kWs = ". Must start with ws:// or wss://";
  constexpr std::string_view kControls = ". Must not contain spaces or control characters";
  constexpr std::string_view kUser = ": the relay URL must not carry a user name or password";
  constexpr std::string_view kAt =
      ". Must not hold '/', '?', '#' or '@' in a user name or password, nor '@' after the host: "
      "write them as %2F, %3F, %23 and %40";
  constexpr std::string_view kBackslashFault =
      ". Must not contain '\\': a browser reads it as '/' (write it as %5C)";
  constexpr std::string_view kNoHost = ". Must name a host after the scheme";
  constexpr std::string_view kBadHostFault =
      ". Must name its host as a name, four numbers with dots or an IPv6 address in brackets";
  constexpr std::string_view kBadPortFault = ". Must give its port as a number from 1 to 65535";
  using enum EndpointKind;
  struct Case {
    std::string url;
    EndpointKind kind;
    std::string_view fault;  // empty: accepted
    std::string shown = {};  // the refusal's URL, when the fault is not empty
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8899", Http, {}},
      {"HTTP://host.example/rpc", Http, {}},
      {"HttpS://u:p@host.example/rpc?k=v", Http, {}},
      {"https://bücher.example/rpc", Http, {}},
      {"file:///etc/hostname", Http, kHttp, "file:///etc/hostname"},
      {"ftp://127.0.0.1:7005/", Http, kHttp, "ftp://127.0.0.1:7005/"},
      {"ws://h/", Http, kHttp, "ws://h/"},
      {" http://h/", Http, kHttp, " http://h/"},
      {"http://h/a b", Http, kControls, "http://h/a b"},
      {"http://127.0.0.1:9/\x1b]0;PWNED\x07", Http, kControls,
       "http://127.0.0.1:9/\\x1b]0;PWNED\\x07"},
      {"http://h/x\t", Http, kControls, "http://h/x\\x09"},
      {"http://h/x\n", Http, kControls, "http://h/x\\x0a"},
      {"http://h/x\x7f", Http, kControls, "http://h/x\\x7f"},
      {"http://h/\xc2\x9b", Http, kControls, "http://h/\\xc2\\x9b"},
      {"http://h/\xff", Http, kControls, "http://h/\\xff"},
      // Characters that draw nothing or reorder what follows are refused as controls are.
      {"http://h\xd8\x9c.example/", Http, kControls, kControl},
      {"http://h/\xe2\x80\x8bx", Http, kControls, "http://h/\\xe2\\x80\\x8bx"},
      {"https://h/\xef\xbb\xbf", Http, kControls, "https://h/\\xef\\xbb\\xbf"},
      {"wss://h/\xe2\x80\xa8", WebSocket, kControls, "wss://h/\\xe2\\x80\\xa8"},
      {std::string("http://h/\0", 10), Http, kControls, "http://h/\\x00"},
      {"https://user:SECRET@h/\x1b", Http, kControls, "https://***@h/\\x1b"},
      // The host opened is the one shown, after the last '@'.
      {"https://alice:s3cr/et@rpc.example.com/", Http, kAt, kLateAt},
      {"https://alice:pass#word@h/", Http, kAt, kLateAt},
      {"https://alice:pa?ss@h/", Http, kAt, kLateAt},
      {"https://alice:p@ss@h/", Http, kAt, kTwoAts},
      {"https://h/path@x", Http, kAt, kLateAt},
      {"http://h/?email=a@b", Http, kAt, "http://h/?***"},
      {"https://alice:s3cr%2Fet%40x@rpc.example.com/", Http, {}},
      {"wss://a@b:c@relay.example:8443", WebSocket, {}},
      {"ws://u:p/x@127.0.0.1:8900", WebSocket, kAt, kLateAt},
      {"ws://h/p@q", WebSocket, kAt, kLateAt},
      {"wss://relay.example/vmrchan", WebSocket, {}},
      {"WSS://relay.example/vmrchan", Relay, {}},
      {"Ws://127.0.0.1:8900", WebSocket, {}},
      {"ws://u:p@127.0.0.1:8900", WebSocket, {}},
      {"https://relay.example/vmrchan", Relay, kWs, "https://relay.example/vmrchan"},
      {"wss://relay.example/a b", Relay, kControls, "wss://relay.example/a b"},
      {"ws://u:SECRETPW@127.0.0.1:7999/x", Relay, kUser, "ws://***@127.0.0.1:7999/x"},
      {"WSS://u@relay.example", Relay, kUser, "WSS://***@relay.example"},
      {"wss://:@relay.example/", Relay, kUser, "wss://***@relay.example/"},
      // Everything up to the last "@" is a user, as redact_url reads it.
      {"wss://relay.example/a@b", Relay, kUser, kLateAt},
      {"wss://relay.example?u@x", Relay, kUser, "wss://relay.example?***"},
      {"wss://u:p/x@relay.example/", Relay, kUser, kLateAt},
      // A '\' anywhere, which a browser reads as '/'.
      {"http://127.0.0.2:8123\\@127.0.0.1:8123/", Http, kBackslashFault, kBackslash},
      {"http://h/a\\b", Http, kBackslashFault, "http://h/a\\b"},
      {"wss://relay.example/x?a=\\", Relay, kBackslashFault, "wss://relay.example/x?***"},
      // Bidirectional controls, as control bytes.
      {"http://h/\xe2\x80\xae"
       "gpj.exe",
       Http, kControls, "http://h/\\xe2\\x80\\xaegpj.exe"},
      {"wss://relay\xe2\x81\xa6.example/", Relay, kControls, kControl},
      // A host: a name, four numbers with dots or an IPv6 address in brackets; never empty or a
      // bare number, which curl reads as an IPv4 address.
      {"http:///127.0.0.1:8545", Http, kNoHost, "http:///127.0.0.1:8545"},
      {"http://?x", Http, kNoHost, "http://?***"},
      {"http://#x", Http, kNoHost, "http://#***"},
      {"ws://u@/x", WebSocket, kNoHost, "ws://***@/x"},
      {"http://8545", Http, kBadHostFault, "http://8545"},
      {"http://127.1:8545/", Http, kBadHostFault, "http://127.1:8545/"},
      {"http://0x7f.1/", Http, kBadHostFault, "http://0x7f.1/"},
      {"http://010.0.0.1/", Http, kBadHostFault, "http://010.0.0.1/"},
      {"http://1.2.3.256/", Http, kBadHostFault, "http://1.2.3.256/"},
      {"http://1.2.3.4.5/", Http, kBadHostFault, "http://1.2.3.4.5/"},
      {"http://h%2e.example/", Http, kBadHostFault, kHost},
      {"ws://[fe80::1%eth0]:8900/", WebSocket, kBadHostFault, kHost},
      {"ws://[::1:8900/", Relay, kBadHostFault, kHost},
      {"ws://[::1]8900/", Relay, kBadHostFault, kHost},
      {"ws://[zz]:8900/", Relay, kBadHostFault, kHost},
      {"http://127.0.0.1:8545", Http, {}},
      {"http://0.0.0.0/", Http, {}},
      {"http://255.255.255.255/", Http, {}},
      {"http://[::1]:8899/", Http, {}},
      {"http://[2001:db8::7]/", Http, {}},
      {"http://localhost:1/", Http, {}},
      {"https://rpc-1.example.com./v1", Http, {}},
      {"https://123abc.example/", Http, {}},
      {"https://1x.example/", Http, {}},
      // A port of digits from 1 to 65535.
      {"ws://relay.example:99999/", Relay, kBadPortFault, kPort},
      {"ws://relay.example:-1/", Relay, kBadPortFault, kPort},
      {"ws://relay.example:/", Relay, kBadPortFault, kPort},
      {"ws://relay.example:00000000000000000080/", Relay, kBadPortFault, kPort},
      {"ws://relay.example:+80/", Relay, kBadPortFault, kPort},
      {"ws://relay.example:0/", Relay, kBadPortFault, kPort},
      {"ws://[::1]:65536/", Relay, kBadPortFault, kPort},
      {"http://h:80x/", Http, kBadPortFault, kPort},
      {"ws://relay.example:65535/", Relay, {}},
      {"ws://relay.example:1", Relay, {}},
      {"ws://[::1]:8900", Relay, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto fault = endpoint_url_fault(c.url, c.kind);
    EXPECT_EQ(fault.value_or(""), c.fault);
    EXPECT_EQ(is_endpoint_url(c.url, c.kind), c.fault.empty());
    if (c.fault.empty()) continue;
    EXPECT_EQ(invalid_url_text("--opt", c.url, c.kind),
              "Error: Invalid --opt URL '" + c.shown + "'" + std::string(c.fault) + "\n");
  }
}

// A setting that holds a key or a password is marked so, which keeps it from the coding agent's
// shell: every row whose variable says key, token, secret or password is one, but for the few
// that name such a thing without holding it.
TEST(SettingsTable, SecretsAreMarked) {
  const std::string_view kNamesOnly[] = {
      "VELMOR_API_KEY_PREFIX",  // the prefix every key of the service begins with
      "VELMOR_KEYPAIR",         // a key pair file's path; the agent hides the file itself
      "VELMOR_RH_QUOTE_TOKEN",  // a token contract's address
  };
  size_t secrets = 0;
  for (const SettingInfo& info : all_settings()) {
    SCOPED_TRACE(std::string(info.env_var));
    std::string name(info.env_var);
    for (char& c : name) c = ascii_lower(c);
    const bool says_secret =
        name.find("key") != std::string::npos || name.find("token") != std::string::npos ||
        name.find("secret") != std::string::npos || name.find("password") != std::string::npos;
    const bool name_only = std::find(std::begin(kNamesOnly), std::end(kNamesOnly), info.env_var) !=
                           std::end(kNamesOnly);
    EXPECT_EQ(info.secret, says_secret && !name_only);
    if (info.secret) {
      ++secrets;
      EXPECT_EQ(info.default_value, "");
    }
  }
  EXPECT_EQ(secrets, 6u);
}

// A setting whose value is one of a list takes only its words, in their letter case and without
// blanks, as a flag takes its words: any other text, the empty one too, is refused at start with
// the row's variable named and the words listed; the words themselves, and an unset variable,
// pass. The rows with words are the network, the deprecation switch and the agent's two switches.
TEST(WordSetting, OnlyItsWordsFromTheEnvironment) {
  std::vector<std::string_view> rows;
  for (const SettingInfo& info : all_settings()) {
    if (info.words.empty()) continue;
    rows.push_back(info.env_var);
    SCOPED_TRACE(std::string(info.env_var));
    // A default that is a value at all is one of the words.
    if (!info.default_value.empty()) {
      EXPECT_NE(std::ranges::find(info.words, info.default_value), info.words.end());
    }
    EXPECT_TRUE(check_word_settings(Settings()).has_value());
    for (std::string_view word : info.words) {
      EXPECT_TRUE(check_word_settings(Settings().set(info.setting, std::string(word))));
      std::string upper(word);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (const std::string& bad :
           {std::string(word) + " ", " " + std::string(word), std::string(word) + "\n", upper,
            std::string(word) + "x", std::string()}) {
        if (bad == word) continue;  // a word without letters has no upper case
        SCOPED_TRACE(bad);
        testing::CapturedStderr err;
        const auto checked = check_word_settings(Settings().set(info.setting, bad));
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), Error::InvalidArgument);
        EXPECT_EQ(err.text, invalid_word_text(info, bad) + "  set by " + std::string(info.env_var) +
                                "; correct it or unset it\n");
        EXPECT_NE(err.text.find("'" + shown_word(bad) + "'"), std::string::npos) << err.text;
      }
    }
  }
  const std::vector<std::string_view> expected = {"VELMOR_AGENT_UNCONFINED", "VELMOR_AGENT_NETWORK",
                                                  "VELMOR_NETWORK", "VELMOR_DEPRECATION_ENABLED"};
  EXPECT_EQ(rows, expected);
  const auto network = [](std::string text) {
    return invalid_word_text(setting_info(Setting::Network), text);
  };
  EXPECT_EQ(network("Mainnet"),
            "Error: Invalid network 'Mainnet'. Must be: mainnet, mainnet-beta, devnet, testnet, "
            "localhost, or localnet\n");
  EXPECT_EQ(network("velmor_sk_live_SECRET\x1b"),
            "Error: Invalid network '<a key: not shown>'. Must be: mainnet, mainnet-beta, devnet, "
            "testnet, localhost, or localnet\n");
  EXPECT_EQ(invalid_word_text(setting_info(Setting::AgentNetwork), "yes"),
            "Error: Invalid agent shell network 'yes'. Must be: 1 or 0\n");
  EXPECT_EQ(invalid_word_text(setting_info(Setting::DeprecationEnabled), "on"),
            "Error: Invalid deprecation warnings 'on'. Must be: true, 1, false, or 0\n");
}

// Every endpoint row, whatever its variable holds: another scheme, a control byte or a space is
// refused at start with the row's variable named; a scheme in capitals is accepted.
TEST(EndpointUrl, EveryEndpointRowIsChecked) {
  size_t rows = 0;
  for (const SettingInfo& info : all_settings()) {
    if (info.kind != SettingKind::Url || info.env_var.empty()) continue;
    ++rows;
    const bool websocket = endpoint_kind(info) != EndpointKind::Http;
    const std::string good = std::string(websocket ? "ws" : "http") + "://127.0.0.1:1/x";
    const std::string refused[] = {"file:///etc/hostname", "ftp://127.0.0.1:1/", good + "\x1b[2J",
                                   good + " y"};
    for (const std::string& url : refused) {
      SCOPED_TRACE(std::string(info.env_var) + "=" + url);
      testing::CapturedStderr err;
      EXPECT_EQ(check_endpoint_settings(Settings().set(info.setting, url)),
                fail(Error::InvalidArgument));
      EXPECT_EQ(err.text, invalid_url_text(info.name, url, endpoint_kind(info)) + "  set by " +
                              std::string(info.env_var) + "; correct it or unset it\n");
      EXPECT_EQ(err.text.find('\x1b'), std::string::npos);
    }
    SCOPED_TRACE(info.env_var);
    testing::CapturedStderr err;
    const std::string upper = std::string(websocket ? "WS" : "HTTP") + "://127.0.0.1:1/x";
    EXPECT_TRUE(check_endpoint_settings(Settings().set(info.setting, upper)));
    EXPECT_EQ(err.text, "");
  }
  EXPECT_GE(rows, 15u);
  // The relay alone refuses user information; the other WebSocket rows drop it when they connect.
  EXPECT_EQ(endpoint_kind(setting_info(Setting::RelayUrl)), EndpointKind::Relay);
  EXPECT_EQ(endpoint_kind(setting_info(Setting::MainnetWsUrl)), EndpointKind::WebSocket);
  EXPECT_EQ(endpoint_kind(setting_info(Setting::TelegramApiUrl)), EndpointKind::Http);
}

class TimeoutSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) {
      if (const char* old = getenv(v)) saved_.emplace_back(v, old);
      unsetenv(v);
    }
    set_stderr_capture(&err_);
  }
  void TearDown() override {
    set_stderr_capture(nullptr);
    for (const char* v : kVars) unsetenv(v);
    for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  }
  static constexpr const char* kVars[] = {"VELMOR_RPC_CONNECT_TIMEOUT_MS", "VELMOR_RPC_TIMEOUT_MS",
                                          "VELMOR_STRATEGY_AI_TIMEOUT_MS"};
  std::vector<std::pair<std::string, std::string>> saved_;
  std::string err_;
};

TEST_F(TimeoutSetting, DefaultsAndGoodValues) {
  EXPECT_EQ(setting_ms(Setting::RpcConnectTimeoutMs), 10000u);
  EXPECT_EQ(setting_ms(Setting::RpcTimeoutMs), 60000u);
  EXPECT_EQ(setting_ms(Setting::StrategyAiTimeoutMs), 60000u);
  setenv("VELMOR_STRATEGY_AI_TIMEOUT_MS", "1500", 1);
  EXPECT_EQ(setting_ms(Setting::StrategyAiTimeoutMs), 1500u);
  setenv("VELMOR_RPC_TIMEOUT_MS", "250", 1);
  setenv("VELMOR_RPC_CONNECT_TIMEOUT_MS", "4294967295", 1);
  EXPECT_EQ(setting_ms(Setting::RpcTimeoutMs), 250u);
  EXPECT_EQ(setting_ms(Setting::RpcConnectTimeoutMs), 4294967295u);
  setenv("VELMOR_RPC_TIMEOUT_MS", "", 1);
  EXPECT_EQ(setting_ms(Setting::RpcTimeoutMs), 60000u);
  EXPECT_EQ(err_, "");
}

// A bad value keeps the program working on the default, and says so once per value.
TEST_F(TimeoutSetting, BadValuesFallBackWithOneWarning) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"0", "0"},
      {"-5", "-5"},
      {"1.5", "1.5"},
      {"30s", "30s"},
      {" 100", " 100"},
      {"4294967296", "4294967296"},
      {"1\x1b[2J", "1\\x1b[2J"},
      {"velmor_sk_12345", "<a key: not shown>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    err_.clear();
    setenv("VELMOR_RPC_TIMEOUT_MS", c.text, 1);
    EXPECT_EQ(setting_ms(Setting::RpcTimeoutMs), 60000u);
    EXPECT_EQ(setting_ms(Setting::RpcTimeoutMs), 60000u);
    EXPECT_EQ(err_, std::string("Warning: VELMOR_RPC_TIMEOUT_MS='") + c.shown +
                        "' is not a positive whole number of milliseconds; using 60000\n");
  }
  err_.clear();
  setenv("VELMOR_RPC_CONNECT_TIMEOUT_MS", "0", 1);
  EXPECT_EQ(setting_ms(Setting::RpcConnectTimeoutMs), 10000u);
  EXPECT_EQ(err_,
            "Warning: VELMOR_RPC_CONNECT_TIMEOUT_MS='0' is not a positive whole number of "
            "milliseconds; using 10000\n");
}

// A time limit in seconds reads and falls back as the millisecond ones do.
TEST(SecondsSetting, ReadOrDefaultWithAWarning) {
  std::string err;
  set_stderr_capture(&err);
  unsetenv("VELMOR_AGENT_COMMAND_TIMEOUT");
  EXPECT_EQ(setting_seconds(Setting::AgentCommandTimeout), 300u);
  setenv("VELMOR_AGENT_COMMAND_TIMEOUT", "5", 1);
  EXPECT_EQ(setting_seconds(Setting::AgentCommandTimeout), 5u);
  EXPECT_EQ(err, "");
  setenv("VELMOR_AGENT_COMMAND_TIMEOUT", "0", 1);
  EXPECT_EQ(setting_seconds(Setting::AgentCommandTimeout), 300u);
  EXPECT_EQ(err,
            "Warning: VELMOR_AGENT_COMMAND_TIMEOUT='0' is not a positive whole number of seconds; "
            "using 300\n");
  // Each reader takes only its own kind.
  EXPECT_EQ(setting_ms(Setting::AgentCommandTimeout), 0u);
  EXPECT_EQ(setting_seconds(Setting::RpcTimeoutMs), 0u);
  unsetenv("VELMOR_AGENT_COMMAND_TIMEOUT");
  set_stderr_capture(nullptr);
}

// The train constant travels on chain: a value is taken whole or refused, never guessed.
TEST(NumberSetting, TakenWholeOrRefused) {
  std::string err;
  set_stderr_capture(&err);
  unsetenv("VELMOR_ML_TRAIN_CONSTANT");
  EXPECT_EQ(setting_u64(Setting::MlTrainConstant), 0u);
  struct Good {
    const char* text;
    uint64_t value;
  };
  const Good good[] = {
      {"7", 7},
      {"18446744073709551615", UINT64_MAX},
      {"0x0123456789abcdef", 0x0123456789ABCDEF},
      {"0XFFFFFFFFFFFFFFFF", UINT64_MAX},
      {"", 0},  // empty is unset: the default
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.text);
    setenv("VELMOR_ML_TRAIN_CONSTANT", g.text, 1);
    EXPECT_EQ(setting_u64(Setting::MlTrainConstant), g.value);
  }
  EXPECT_EQ(err, "");
  const struct {
    const char* text;
    const char* shown;
  } bad[] = {
      {"18446744073709551616", "18446744073709551616"},
      {"-1", "-1"},
      {"+1", "+1"},
      {" 1", " 1"},
      {"1_000", "1_000"},
      {"0x", "0x"},
      {"0x1g", "0x1g"},
      {"12abc", "12abc"},
      {"1\x1b[2J", "1\\x1b[2J"},
      {"0x5ec2e7"
       "0123456789abcdef0123456789abcdef0123456789abcdef0123456789",
       "<a key: not shown>"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    err.clear();
    setenv("VELMOR_ML_TRAIN_CONSTANT", b.text, 1);
    auto value = setting_u64(Setting::MlTrainConstant);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), Error::InvalidArgument);
    EXPECT_EQ(err, std::string("Error: VELMOR_ML_TRAIN_CONSTANT='") + b.shown +
                       "' is not a whole number from 0 to 18446744073709551615\n");
  }
  // A setting of another kind is not read as a number.
  EXPECT_FALSE(setting_u64(Setting::RpcTimeoutMs).has_value());
  unsetenv("VELMOR_ML_TRAIN_CONSTANT");
  set_stderr_capture(nullptr);
}

TEST(ServiceUrl, PathsFollowTheServiceSetting) {
  testing::ScopedEnv unset("VELMOR_SERVICE_URL", std::nullopt);
  EXPECT_EQ(service_url(kServiceStrategyNlPath), "https://velmor.example/v1/strategy/nl");
  EXPECT_EQ(docs_url(), "https://velmor.example/docs");
  testing::ScopedEnv set("VELMOR_SERVICE_URL", "http://127.0.0.1:9/base");
  EXPECT_EQ(service_url(kServicePumpfunFeedPath), "http://127.0.0.1:9/base/pumpfun?limit=60");
  EXPECT_EQ(docs_url(), "http://127.0.0.1:9/base/docs");
}

// An endpoint of the service follows the service URL unless it is set on its own.
TEST(ServiceEndpointSetting, FollowsTheServiceUrlUnlessSet) {
  testing::ScopedEnv service("VELMOR_SERVICE_URL", std::nullopt);
  testing::ScopedEnv rpc("VELMOR_RH_RPC_URL", std::nullopt);
  testing::ScopedEnv launches("VELMOR_RH_LAUNCHES_URL", std::nullopt);
  EXPECT_EQ(setting_value(Setting::RhRpcUrl), "https://velmor.example/rh");
  EXPECT_EQ(setting_value(Setting::RhLaunchesUrl), "https://velmor.example/rh/velmor/launches");
  ::setenv("VELMOR_SERVICE_URL", "http://127.0.0.1:9", 1);
  EXPECT_EQ(setting_value(Setting::RhRpcUrl), "http://127.0.0.1:9/rh");
  ::setenv("VELMOR_RH_RPC_URL", "https://node.example/?key=k", 1);
  EXPECT_EQ(setting_value(Setting::RhRpcUrl), "https://node.example/?key=k");
  EXPECT_EQ(setting_value(Setting::RhLaunchesUrl), "http://127.0.0.1:9/rh/velmor/launches");
  ::setenv("VELMOR_RH_RPC_URL", "", 1);  // empty is unset
  EXPECT_EQ(setting_value(Setting::RhRpcUrl), "http://127.0.0.1:9/rh");
}

// The PubSub endpoints: one variable per public network, the local node's fixed beside its RPC.
TEST(PubSubSetting, PerNetworkDefaultsAndVariables) {
  struct Case {
    Setting setting;
    const char* variable;  // null: fixed
    std::string_view default_value;
  };
  const Case cases[] = {
      {Setting::MainnetWsUrl, "VELMOR_MAINNET_WS_URL", "wss://api.mainnet-beta.solana.com"},
      {Setting::DevnetWsUrl, "VELMOR_DEVNET_WS_URL", "wss://api.devnet.solana.com"},
      {Setting::TestnetWsUrl, "VELMOR_TESTNET_WS_URL", "wss://api.testnet.solana.com"},
      {Setting::LocalhostWsUrl, nullptr, "ws://127.0.0.1:8900"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.default_value));
    EXPECT_EQ(setting_info(c.setting).kind, SettingKind::Url);
    EXPECT_EQ(setting_info(c.setting).env_var, c.variable != nullptr ? c.variable : "");
    if (c.variable == nullptr) {
      EXPECT_EQ(setting_value(c.setting), c.default_value);
      continue;
    }
    testing::ScopedEnv unset(c.variable, std::nullopt);
    EXPECT_EQ(setting_value(c.setting), c.default_value);
    testing::ScopedEnv set(c.variable, "ws://127.0.0.1:9/");
    EXPECT_EQ(setting_value(c.setting), "ws://127.0.0.1:9/");
  }
}

// The checked web site is the service's unless set on its own.
TEST(SiteSetting, FollowsTheServiceUrlUnlessSet) {
  testing::ScopedEnv service("VELMOR_SERVICE_URL", std::nullopt);
  testing::ScopedEnv site("VELMOR_SITE_URL", std::nullopt);
  EXPECT_EQ(setting_value(Setting::SiteUrl), "https://velmor.example");
  ::setenv("VELMOR_SERVICE_URL", "http://127.0.0.1:9/base", 1);
  EXPECT_EQ(setting_value(Setting::SiteUrl), "http://127.0.0.1:9/base");
  ::setenv("VELMOR_SITE_URL", "https://site.example/", 1);
  EXPECT_EQ(setting_value(Setting::SiteUrl), "https://site.example/");
}

// An address setting is handed over as set: the family that reads it checks its form.
TEST(TextSetting, HandedOverAsSet) {
  testing::ScopedEnv launchpad("VELMOR_RH_LAUNCHPAD", std::nullopt);
  EXPECT_EQ(setting_value(Setting::RhLaunchpadAddress),
            "0x0000000000000000000000000000000000000000");
  ::setenv("VELMOR_RH_LAUNCHPAD", " not an address ", 1);
  EXPECT_EQ(setting_value(Setting::RhLaunchpadAddress), " not an address ");
}

// The relay follows the service's host unless a relay URL is given.
TEST(RelaySetting, DerivedFromTheServiceHost) {
  struct Case {
    std::optional<std::string> service;
    std::optional<std::string> relay;
    std::string want;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "wss://velmor.example/vmrchan"},
      {"https://svc.example:8443/api?k=1", std::nullopt, "wss://svc.example:8443/vmrchan"},
      {"https://user:pw@svc.example", std::nullopt, "wss://svc.example/vmrchan"},
      {"http://127.0.0.1:4000", "", "wss://127.0.0.1:4000/vmrchan"},
      {"https://svc.example", "ws://127.0.0.1:9/vmrchan", "ws://127.0.0.1:9/vmrchan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    testing::ScopedEnv service("VELMOR_SERVICE_URL", c.service);
    testing::ScopedEnv relay("VELMOR_RELAY_URL", c.relay);
    EXPECT_EQ(relay_url(), c.want);
  }
}

// The host the service URL names, and the home page that follows the service unless it is set.
TEST(ServiceHost, HostOfTheServiceUrl) {
  struct Case {
    std::optional<std::string> service;
    std::string host;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "velmor.example"},
      {"http://127.0.0.1:4000/base?k=1", "127.0.0.1"},
      {"https://user:pw@svc.example:8443", "svc.example"},
      {"http://[::1]:9/x", "::1"},
      {"svc.example/path", "svc.example"},
  };
  testing::ScopedEnv home("VELMOR_HOME_PAGE_URL", std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    testing::ScopedEnv service("VELMOR_SERVICE_URL", c.service);
    EXPECT_EQ(service_host(), c.host);
    EXPECT_EQ(setting_value(Setting::HomePageUrl), setting_value(Setting::ServiceUrl));
  }
  testing::ScopedEnv set("VELMOR_HOME_PAGE_URL", "https://home.example");
  EXPECT_EQ(setting_value(Setting::HomePageUrl), "https://home.example");
}

// A variable set to the empty text is told apart from an unset one.
TEST(SettingVariable, SetEmptyOrUnset) {
  {
    testing::ScopedEnv unset("VELMOR_KEY", std::nullopt);
    EXPECT_EQ(setting_variable(Setting::ApiKey), std::nullopt);
  }
  {
    testing::ScopedEnv empty("VELMOR_KEY", "");
    EXPECT_EQ(setting_variable(Setting::ApiKey), "");
  }
  testing::ScopedEnv given("VELMOR_KEY", "k1");
  EXPECT_EQ(setting_variable(Setting::ApiKey), "k1");
  EXPECT_EQ(setting_variable(Setting::LocalhostRpcUrl), std::nullopt);
}

// The settings read as text by the code that uses them: each with its variable and its default,
// the variable winning when it is set and not empty. `config` lists none of them.
TEST(TextSetting, RowsAndValues) {
  struct Row {
    Setting setting;
    std::string_view variable;
    std::string_view default_value;
  };
  const Row rows[] = {
      {Setting::WaitScale, "VELMOR_WAIT_SCALE", "1"},
      {Setting::WalletPassword, "VELMOR_WALLET_PASSWORD", ""},
      {Setting::WalletLockWaitMs, "VELMOR_WALLET_LOCK_WAIT_MS", "10000"},
      {Setting::VpHashSeeds, "VELMOR_VP_HASH_SEEDS", ""},
      {Setting::ServebinBind, "VELMOR_SERVEBIN_BIND", "0.0.0.0"},
      {Setting::ServebinTimeoutMs, "VELMOR_SERVEBIN_TIMEOUT_MS", "5000"},
      {Setting::ToolServerKeypair, "VELMOR_KEYPAIR", ""},
      {Setting::ApiKey, "VELMOR_KEY", ""},
      {Setting::ApiKeyPrefix, "VELMOR_API_KEY_PREFIX", "velmor_sk_"},
      {Setting::CoinChatSecret, "TGBOT_INTERNAL_SECRET", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.variable));
    const SettingInfo& info = setting_info(r.setting);
    EXPECT_EQ(info.kind, SettingKind::Text);
    EXPECT_EQ(info.env_var, r.variable);
    EXPECT_EQ(info.default_value, r.default_value);
    const std::string name(r.variable);
    {
      testing::ScopedEnv unset(name.c_str(), std::nullopt);
      EXPECT_EQ(setting_value(r.setting), r.default_value);
    }
    {
      testing::ScopedEnv empty(name.c_str(), "");
      EXPECT_EQ(setting_value(r.setting), r.default_value);
    }
    testing::ScopedEnv given(name.c_str(), " as typed ");
    EXPECT_EQ(setting_value(r.setting), " as typed ");
  }
}

// Whole-number Text settings: a value below the minimum or not a whole number keeps the default,
// silently.
TEST(TextSetting, WholeNumbersAtLeastAMinimum) {
  struct Case {
    Setting setting;
    const char* variable;
    int min;
    std::optional<std::string> text;
    int value;
  };
  const Case cases[] = {
      {Setting::WalletLockWaitMs, "VELMOR_WALLET_LOCK_WAIT_MS", 0, std::nullopt, 10000},
      {Setting::WalletLockWaitMs, "VELMOR_WALLET_LOCK_WAIT_MS", 0, "0", 0},
      {Setting::WalletLockWaitMs, "VELMOR_WALLET_LOCK_WAIT_MS", 0, "1_500", 1500},
      {Setting::WalletLockWaitMs, "VELMOR_WALLET_LOCK_WAIT_MS", 0, "-1", 10000},
      {Setting::WalletLockWaitMs, "VELMOR_WALLET_LOCK_WAIT_MS", 0, "2.5", 10000},
      {Setting::WalletLockWaitMs, "VELMOR_WALLET_LOCK_WAIT_MS", 0, "99999999999", 10000},
      {Setting::ServebinTimeoutMs, "VELMOR_SERVEBIN_TIMEOUT_MS", 1, "0", 5000},
      {Setting::ServebinTimeoutMs, "VELMOR_SERVEBIN_TIMEOUT_MS", 1, "1", 1},
      {Setting::ServebinTimeoutMs, "VELMOR_SERVEBIN_TIMEOUT_MS", 1, "", 5000},
  };
  std::string err;
  set_stderr_capture(&err);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.text.value_or("(unset)"));
    testing::ScopedEnv env(c.variable, c.text);
    EXPECT_EQ(setting_int_at_least(c.setting, c.min), c.value);
  }
  set_stderr_capture(nullptr);
  EXPECT_EQ(err, "");
}

// Every setting has its row, so that setting_info always finds one.
TEST(SettingsTable, OneRowPerSetting) {
  const auto table = all_settings();
  for (int i = 0; i <= static_cast<int>(Setting::NoColor); ++i) {
    const auto s = static_cast<Setting>(i);
    SCOPED_TRACE(i);
    const auto rows = std::count_if(table.begin(), table.end(),
                                    [s](const SettingInfo& info) { return info.setting == s; });
    ASSERT_EQ(rows, 1);
    EXPECT_EQ(setting_info(s).setting, s);
  }
}

}  // namespace
}  // namespace vmr
