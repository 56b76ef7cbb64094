#include "core/program_accounts_reply.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base64.hpp"
#include "core/json_tokenizer.hpp"
#include "core/json_util.hpp"

namespace vmr {
namespace {

// ---- Tree reading --------------------------------------------------------------------------

// One element: the entry, nothing when it is to be skipped, or the error that fails the call.
// The members are judged in a fixed order, and an element is skipped as soon as its address or
// owner does not decode: the members after it are then not looked at.
Result<std::optional<ProgramAccount>> tree_element(const Json& element) {
  auto pubkey_text = json_get_string(element, "pubkey");
  if (!pubkey_text) return fail(pubkey_text.error());
  auto pubkey = pubkey_from_base58(*pubkey_text);
  if (!pubkey) return std::nullopt;
  auto account = json_get_field(element, "account");
  if (!account) return fail(account.error());
  const Json& a = **account;
  auto lamports = json_get_field(a, "lamports");
  if (!lamports) return fail(lamports.error());
  auto owner_text = json_get_string(a, "owner");
  if (!owner_text) return fail(owner_text.error());
  auto owner = pubkey_from_base58(*owner_text);
  if (!owner) return std::nullopt;
  auto text = json_get_account_data(a);
  if (!text) return fail(text.error());
  // Data that is not base64 is a damaged reply, not an account to pass over.
  auto data = base64_decode(*text);
  if (!data) return fail(Error::BadResponse);
  auto rent_epoch = json_get_field(a, "rentEpoch");
  if (!rent_epoch) return fail(rent_epoch.error());

  ProgramAccount entry;
  entry.lamports = json_value_as_u64(**lamports);
  entry.data = std::move(*data);
  entry.rent_epoch = json_value_as_u64(**rent_epoch);
  entry.owner = *owner;
  entry.executable = json_get_executable(a);
  entry.pubkey = *pubkey;
  return entry;
}

// ---- Incremental reading -------------------------------------------------------------------
//
// The tokenizer (json_tokenizer.hpp) reads the syntax; the listing gives each value a role when
// it begins, from where it stands (the member of the root named "result", an element of that
// array, its "account", ...), since nothing can be looked up afterwards, and the role says what
// is kept of it.

// Longest texts kept: a key longer than any the reader looks for cannot be one of them, and an
// address longer than base58 gives 32 bytes cannot decode.
constexpr size_t kKeyKept = 16;
constexpr size_t kAddressKept = kPubkeyBase58Max + 1;
constexpr size_t kDataTextKept = (kMaxAccountDataSize + 2) / 3 * 4;

// What a value is to the reply, decided when it begins.
enum class Role : uint8_t {
  Other,       // read for its syntax only
  Root,        // the whole body
  Result,      // the root's "result"
  Element,     // an element of the "result" array
  Pubkey,      // an element's "pubkey"
  Account,     // an element's "account"
  Lamports,    // the account's "lamports", "owner", "data", "rentEpoch", "executable"
  Owner,       //
  Data,        //
  RentEpoch,   //
  Executable,  //
  DataText,    // the first element of the "data" array
};

// Whether `text` is the literal `name`: with the length known here the compiler compares in a
// few instructions rather than a call, and keys are compared for every member of every element.
template <size_t N>
bool is_name(std::string_view text, const char (&name)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), name, N - 1) == 0;
}

// Whether a string member was absent, of another kind, or a string (in its JsonText).
enum class Presence : uint8_t { Missing, Other, String };

// What is known of an element's "account" member. A member given twice counts with its last
// value, as in the tree: each new one overwrites what the last one left.
struct AccountSeen {
  bool present = false;
  bool is_object = false;
  bool has_lamports = false;
  bool has_rent_epoch = false;
  bool executable = false;
  uint64_t lamports = 0;
  uint64_t rent_epoch = 0;
  Presence owner = Presence::Missing;
  // "data": Missing, Other (not an array, empty, or its first element not a string), String.
  Presence data = Presence::Missing;
  bool data_opened = false;  // "data" is an array whose first element has not come yet
  JsonText owner_text{.max = kAddressKept};
  JsonText data_text{.max = kDataTextKept};

  // Forgets everything but the bounds and the capacity of the texts.
  void reset() {
    present = is_object = has_lamports = has_rent_epoch = executable = data_opened = false;
    lamports = rent_epoch = 0;
    owner = data = Presence::Missing;
    owner_text.clear();
    data_text.clear();
  }
};

struct ElementSeen {
  bool is_object = false;
  Presence pubkey = Presence::Missing;
  JsonText pubkey_text{.max = kAddressKept};
  AccountSeen account;
};

// One open array or object.
struct Frame {
  Role role = Role::Other;   // of the array or object itself, for when it ends
  Role inner = Role::Other;  // what it is to its members: Other when its kind is not the one
                             // its role wants (a "result" that is not an array, ...)
  bool is_object = false;
  bool has_items = false;  // a value has been read inside it
};

// The listing: the tokenizer's handler, which judges the elements of "result" and hands each one
// that decodes to the sink as soon as it closes.
struct Listing {
  Listing(const Pubkey& id, ProgramAccountSink& s)
      : program_id(id), program_text(to_base58(id)), sink(s) {}

  const Pubkey program_id;
  const std::string program_text;
  ProgramAccountSink& sink;

  bool root_is_object = false;
  bool result_seen = false;
  bool result_is_array = false;
  std::optional<Error> result_error;  // of the first element that failed
  size_t element_index = 0;           // elements of "result" read so far, skipped ones included
  ElementSeen element;
  std::vector<uint8_t> data;  // the decoded data of the element handed over

  std::vector<Frame> frames;    // the open arrays and objects, innermost last
  Role key_role = Role::Other;  // of the value after the key just read
  Role string_role = Role::Other;

  void reset() {
    root_is_object = result_seen = result_is_array = false;
    result_error.reset();
    element_index = 0;
    frames.clear();
    sink.restart();
  }

  // The outcome once the tokenizer has read the body whole.
  Result<void> outcome() const {
    if (!root_is_object || !result_seen) return fail(Error::NoResult);
    if (!result_is_array) return fail(Error::BadResponse);
    if (result_error) return fail(*result_error);
    return {};
  }

  // ---- The tokenizer's events --------------------------------------------------------------

  void begin_container(JsonKind kind) {
    const Role role = next_role();
    const Role inner = begin(role, kind);
    frames.push_back({role, inner, kind == JsonKind::Object, false});
  }
  void end_container() {
    const Role role = frames.back().role;
    frames.pop_back();
    end_value(role);
  }
  void key(const JsonText& k) { key_role = role_of_key(frames.back(), k); }
  JsonText* begin_string() {
    string_role = next_role();
    begin(string_role, JsonKind::String);
    switch (string_role) {
      case Role::Pubkey:
        return &element.pubkey_text;
      case Role::Owner:
        return &element.account.owner_text;
      case Role::DataText:
        return &element.account.data_text;
      default:
        return nullptr;
    }
  }
  void end_string() { end_value(string_role); }
  void number(uint64_t value) {
    const Role role = next_role();
    begin(role, JsonKind::Number);
    if (role == Role::Lamports) element.account.lamports = value;
    if (role == Role::RentEpoch) element.account.rent_epoch = value;
    end_value(role);
  }
  void literal(JsonKind kind) {
    const Role role = next_role();
    begin(role, kind);
    end_value(role);
  }

  // ---- Roles -------------------------------------------------------------------------------

  // The role of a value that begins now, from the innermost open array or object.
  Role next_role() const {
    if (frames.empty()) return Role::Root;
    const Frame& f = frames.back();
    if (f.is_object) return key_role;
    if (f.inner == Role::Result) return Role::Element;
    if (f.inner == Role::Data && !f.has_items) return Role::DataText;
    return Role::Other;
  }

  // The role a key gives its value inside the object `f`.
  static Role role_of_key(const Frame& f, const JsonText& k) {
    if (k.over) return Role::Other;
    const std::string_view name = k.text;
    switch (f.inner) {
      case Role::Root:
        return is_name(name, "result") ? Role::Result : Role::Other;
      case Role::Element:
        if (is_name(name, "pubkey")) return Role::Pubkey;
        return is_name(name, "account") ? Role::Account : Role::Other;
      case Role::Account:
        if (is_name(name, "lamports")) return Role::Lamports;
        if (is_name(name, "owner")) return Role::Owner;
        if (is_name(name, "data")) return Role::Data;
        if (is_name(name, "rentEpoch")) return Role::RentEpoch;
        return is_name(name, "executable") ? Role::Executable : Role::Other;
      default:
        return Role::Other;
    }
  }

  // What a value's beginning tells, before any of its content is read; gives the role the value
  // has for its members. Only an object keeps Root, Element or Account for them, and only an
  // array Result or Data: a value of another kind in those places is judged when the element
  // that holds it is, by what was noted here.
  Role begin(Role role, JsonKind kind) {
    AccountSeen& a = element.account;
    switch (role) {
      case Role::Root:
        root_is_object = kind == JsonKind::Object;
        return root_is_object ? Role::Root : Role::Other;
      case Role::Result:
        // The last "result" counts: what an earlier one gave is dropped.
        if (result_seen) sink.restart();
        result_seen = true;
        result_is_array = kind == JsonKind::Array;
        result_error.reset();
        element_index = 0;
        return result_is_array ? Role::Result : Role::Other;
      case Role::Element:
        element.is_object = kind == JsonKind::Object;
        element.pubkey = Presence::Missing;
        a.reset();
        return element.is_object ? Role::Element : Role::Other;
      case Role::Pubkey:
        element.pubkey = kind == JsonKind::String ? Presence::String : Presence::Other;
        element.pubkey_text.clear();
        return role;
      case Role::Account:
        a.reset();
        a.present = true;
        a.is_object = kind == JsonKind::Object;
        return a.is_object ? Role::Account : Role::Other;
      case Role::Lamports:
        a.has_lamports = true;
        a.lamports = 0;
        return role;
      case Role::RentEpoch:
        a.has_rent_epoch = true;
        a.rent_epoch = 0;
        return role;
      case Role::Executable:
        a.executable = kind == JsonKind::True;
        return role;
      case Role::Owner:
        a.owner = kind == JsonKind::String ? Presence::String : Presence::Other;
        a.owner_text.clear();
        return role;
      case Role::Data:
        // An array decides only with its first element; an empty one stays Other.
        a.data = Presence::Other;
        a.data_opened = kind == JsonKind::Array;
        a.data_text.clear();
        return a.data_opened ? Role::Data : Role::Other;
      case Role::DataText:
        a.data = kind == JsonKind::String ? Presence::String : Presence::Other;
        a.data_opened = false;
        return role;
      case Role::Other:
        return role;
    }
    return role;
  }

  // A value has ended: its place in the enclosing array or object is taken.
  void end_value(Role role) {
    if (role == Role::Element) judge_element();
    if (!frames.empty()) frames.back().has_items = true;
  }

  // ---- Elements in the node's form -----------------------------------------------------------

  // An element of "result" read straight from the text when it is written exactly as nodes write
  // it (node_form_element), which is nearly always; any other text is left to the tokenizer.
  const char* whole_value(const char* p, const char* end) {
    if (frames.empty() || frames.back().inner != Role::Result) return nullptr;
    NodeFormElement e;
    const char* after = read_node_form_element(p, end, e);
    if (after == nullptr) return nullptr;
    frames.back().has_items = true;
    if (result_error) return after;
    // Every member is there and of its kind: the element decodes or is skipped.
    const size_t index = element_index++;
    if (e.pubkey.size() > kAddressKept) return after;
    auto pubkey = pubkey_from_base58(e.pubkey);
    if (!pubkey) return after;
    auto owner = owner_of(e.owner);
    if (!owner) return after;
    switch (decode_data(e.data)) {
      case DataRead::Read:
        break;
      case DataRead::TooLarge:
        return after;
      case DataRead::NotBase64:
        result_error = Error::BadResponse;
        return after;
    }
    hand_over(*pubkey, e.pubkey, *owner, e.lamports, e.rent_epoch, e.executable, index);
    return after;
  }

  // The members of an element in the node's form, as the tokenizer would have kept them.
  struct NodeFormElement {
    std::string_view data;
    std::string_view owner;
    std::string_view pubkey;
    uint64_t lamports = 0;
    uint64_t rent_epoch = 0;
    bool executable = false;
  };

  // The literal `text` at `q`, which then moves past it; its length known here, the compare is a
  // few loads rather than a call.
  template <size_t N>
  static bool take(const char*& q, const char* end, const char (&text)[N]) {
    constexpr size_t kSize = N - 1;
    if (static_cast<size_t>(end - q) < kSize || std::memcmp(q, text, kSize) != 0) return false;
    q += kSize;
    return true;
  }

  // The rest of a string whose opening quote has been passed, when it holds plain bytes alone
  // (no escape, no byte from 0x80 up): its text, and `q` past its closing quote.
  static bool take_plain_string(const char*& q, const char* end, std::string_view& text) {
    const char* run = json_detail::plain_run_end(q, end);
    if (run == end || *run != '"') return false;
    text = std::string_view(q, static_cast<size_t>(run - q));
    q = run + 1;
    return true;
  }

  // An integer of digits alone up to 2^64 - 1, which the next byte (in this piece) ends.
  static bool take_u64(const char*& q, const char* end, uint64_t& value) {
    if (q == end || *q < '0' || *q > '9') return false;
    value = 0;
    if (*q == '0') {
      ++q;
    } else {
      while (q != end && *q >= '0' && *q <= '9') {
        if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
            __builtin_add_overflow(value, static_cast<uint64_t>(*q - '0'), &value)) {
          return false;
        }
        ++q;
      }
    }
    return q != end && *q != '.' && *q != 'e' && *q != 'E' && (*q < '0' || *q > '9');
  }

  // The element at `p` when it is, whole before `end`, exactly
  //   {"account":{"data":["D","base64"],"executable":E,"lamports":N,"owner":"O",
  //    "rentEpoch":N,"space":N},"pubkey":"P"}
  // without blanks, E true or false, each N digits alone up to 2^64 - 1 and each text plain:
  // the end of the element, or nullptr.
  static const char* read_node_form_element(const char* p, const char* end, NodeFormElement& e) {
    const char* q = p;
    uint64_t space = 0;
    if (!take(q, end, R"({"account":{"data":[")") || !take_plain_string(q, end, e.data) ||
        !take(q, end, R"(,"base64"],"executable":)")) {
      return nullptr;
    }
    if (take(q, end, "false")) {
      e.executable = false;
    } else if (take(q, end, "true")) {
      e.executable = true;
    } else {
      return nullptr;
    }
    if (!take(q, end, R"(,"lamports":)") || !take_u64(q, end, e.lamports) ||
        !take(q, end, R"(,"owner":")") || !take_plain_string(q, end, e.owner) ||
        !take(q, end, R"(,"rentEpoch":)") || !take_u64(q, end, e.rent_epoch) ||
        !take(q, end, R"(,"space":)") || !take_u64(q, end, space) ||
        !take(q, end, R"(},"pubkey":")") || !take_plain_string(q, end, e.pubkey) ||
        !take(q, end, "}")) {
      return nullptr;
    }
    return q;
  }

  // ---- Elements ----------------------------------------------------------------------------

  // The owner named by `text`; nothing when it does not decode (the element is skipped). A text
  // past kAddressKept is one the tokenizer would not have kept whole.
  std::optional<Pubkey> owner_of(std::string_view text) const {
    // Listed accounts are nearly always owned by the listed program.
    if (text == program_text) return program_id;
    if (text.size() > kAddressKept) return std::nullopt;
    auto decoded = pubkey_from_base58(text);
    if (!decoded) return std::nullopt;
    return *decoded;
  }

  // What became of a data text: read into `data`, larger than the chain allows (the element is
  // skipped), or not base64 (the reply is damaged: BadResponse).
  enum class DataRead : uint8_t { Read, TooLarge, NotBase64 };

  // The data of base64 `text` into `data`.
  DataRead decode_data(std::string_view text) {
    if (text.size() > kDataTextKept) return DataRead::TooLarge;
    // The text bound lets through a few bytes past the largest account: the decoded size decides.
    auto size = base64_decoded_size(text);
    if (!size) return DataRead::NotBase64;
    if (*size > kMaxAccountDataSize) return DataRead::TooLarge;
    data.resize(*size);
    return base64_decode_into(text, data) ? DataRead::Read : DataRead::NotBase64;
  }

  void hand_over(const Pubkey& pubkey, std::string_view pubkey_text, const Pubkey& owner,
                 uint64_t lamports, uint64_t rent_epoch, bool executable, size_t index) {
    ProgramAccountView view;
    view.pubkey = pubkey;
    view.pubkey_text = pubkey_text;
    view.owner = owner;
    view.lamports = lamports;
    view.rent_epoch = rent_epoch;
    view.executable = executable;
    view.data = data;
    view.index = index;
    sink.entry(view);
  }

  // An element of "result" has closed: it is judged as tree_element judges it, and handed over
  // when it decodes. A value of another kind than an object is judged here too.
  void judge_element() {
    if (result_error) return;
    const size_t index = element_index++;
    const auto bad = [this] { result_error = Error::BadResponse; };
    if (!element.is_object || element.pubkey != Presence::String) return bad();
    if (element.pubkey_text.over) return;
    auto pubkey = pubkey_from_base58(element.pubkey_text.text);
    if (!pubkey) return;
    const AccountSeen& a = element.account;
    if (!a.present || !a.is_object || !a.has_lamports) return bad();
    if (a.owner != Presence::String) return bad();
    if (a.owner_text.over) return;
    auto owner = owner_of(a.owner_text.text);
    if (!owner) return;
    if (a.data != Presence::String) return bad();
    if (a.data_text.over) return;
    const DataRead read = decode_data(a.data_text.text);
    if (read == DataRead::NotBase64) return bad();
    if (read == DataRead::TooLarge) return;
    if (!a.has_rent_epoch) return bad();
    hand_over(*pubkey, element.pubkey_text.text, *owner, a.lamports, a.rent_epoch, a.executable,
              index);
  }
};

}  // namespace

struct ProgramAccountsReader::State {
  State(const Pubkey& id, ProgramAccountSink& s) : listing(id, s), tokenizer(listing, kKeyKept) {}

  Listing listing;
  JsonTokenizer<Listing> tokenizer;
};

ProgramAccountsReader::ProgramAccountsReader(const Pubkey& program_id, ProgramAccountSink& sink)
    : state_(std::make_unique<State>(program_id, sink)) {}

ProgramAccountsReader::~ProgramAccountsReader() = default;

void ProgramAccountsReader::reset() {
  state_->tokenizer.reset();
  state_->listing.reset();
}

void ProgramAccountsReader::feed(std::string_view bytes) { state_->tokenizer.feed(bytes); }

Result<void> ProgramAccountsReader::finish() {
  // A syntax error anywhere wins over what the listing found.
  if (!state_->tokenizer.finish()) return fail(Error::ParseError);
  return state_->listing.outcome();
}

Result<void> read_program_accounts_reply(std::string_view body, const Pubkey& program_id,
                                         ProgramAccountSink& sink) {
  ProgramAccountsReader reader(program_id, sink);
  reader.reset();
  reader.feed(body);
  return reader.finish();
}

Result<void> read_program_accounts_tree(std::string_view body, const ProgramAccountVisit& visit) {
  auto tree = json_parse(body);
  if (!tree) return fail(tree.error());
  if (!tree->is_object()) return fail(Error::NoResult);
  auto it = tree->find("result");
  if (it == tree->end()) return fail(Error::NoResult);
  if (!it->is_array()) return fail(Error::BadResponse);
  std::vector<std::pair<size_t, ProgramAccount>> accounts;
  for (size_t i = 0; i < it->size(); ++i) {
    auto entry = tree_element((*it)[i]);
    if (!entry) return fail(entry.error());
    if (*entry) accounts.emplace_back(i, std::move(**entry));
  }
  for (const auto& [index, a] : accounts) {
    visit(ProgramAccountView{a.pubkey, a.owner, a.lamports, a.rent_epoch, a.executable, a.data,
                             index});
  }
  return {};
}

}  // namespace vmr
