#include "core/program_accounts_reply.hpp"

#include <simdjson.h>

#include <charconv>
#include <utility>

#include "core/base64.hpp"
#include "core/json_util.hpp"
#include "core/process.hpp"

namespace vmr {
namespace {

namespace od = simdjson::ondemand;

static_assert(kChildOutputSpare >= simdjson::SIMDJSON_PADDING,
              "rpc replies must carry the padding the on-demand parser reads");

// ---- Tree reading --------------------------------------------------------------------------

// One element: the entry, nothing when it is to be skipped, or the error that fails the call.
// The members are judged in a fixed order, and an element is skipped as soon as one of them does
// not decode: the members after it are then not looked at.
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
  auto data = base64_decode(*text);
  if (!data) return std::nullopt;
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

// ---- On-demand reading ---------------------------------------------------------------------
// Every value of the body is visited, the unused ones too, so that a malformed one anywhere is
// noticed (the on-demand parser checks only what it is asked for). Each step gives false, or
// nothing, when it cannot judge what it reads; the tree reader then decides.

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A scalar's text: the parser's token without the blanks that follow it.
std::string_view token_of(od::value& v) {
  std::string_view raw = v.raw_json_token();
  while (!raw.empty() && is_json_space(raw.back())) raw.remove_suffix(1);
  return raw;
}

// Every scalar is consumed once its token has been read: a value left unconsumed is skipped by
// the parser with less care (a string followed by ':' would pass for a key).

// A string's text between its quotes, read in place; nothing when it holds an escape.
std::optional<std::string_view> string_of(od::value& v) {
  const std::string_view raw = token_of(v);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
  std::string_view text = raw.substr(1, raw.size() - 2);
  if (text.find('\\') != std::string_view::npos) return std::nullopt;
  od::raw_json_string consumed;
  if (v.get_raw_json_string().get(consumed) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

// An integer that fits 64 bits, as json_value_as_u64 reads it (a negative one wraps around);
// nothing for any other number text.
std::optional<uint64_t> integer_of(od::value& v) {
  const std::string_view raw = token_of(v);
  if (raw.empty()) return std::nullopt;
  const bool negative = raw.front() == '-';
  const std::string_view digits = raw.substr(negative ? 1 : 0);
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const char* end = raw.data() + raw.size();
  if (!negative) {
    uint64_t value = 0, consumed = 0;
    auto [at, ec] = std::from_chars(digits.data(), end, value);
    if (ec != std::errc{} || at != end) return std::nullopt;
    if (v.get_uint64().get(consumed) != simdjson::SUCCESS || consumed != value) return std::nullopt;
    return value;
  }
  int64_t value = 0, consumed = 0;
  auto [at, ec] = std::from_chars(raw.data(), end, value);
  if (ec != std::errc{} || at != end) return std::nullopt;
  if (v.get_int64().get(consumed) != simdjson::SUCCESS || consumed != value) return std::nullopt;
  return static_cast<uint64_t>(value);
}

std::optional<od::json_type> type_of(od::value& v) {
  od::json_type type;
  if (v.type().get(type) != simdjson::SUCCESS) return std::nullopt;
  return type;
}

// Whether an array or object at `v` opens deeper than the tree reader accepts. The fixed members
// of a reply lie a few levels down; only check() descends further.
bool too_deep(od::value& v) { return static_cast<size_t>(v.current_depth()) > kJsonMaxDepth; }

// Visits a value the reply does not use; true when it is well-formed and no deeper than
// kJsonMaxDepth (a hostile depth must not exhaust the stack of this recursion).
bool check(od::value& v) {
  auto type = type_of(v);
  if (!type) return false;
  switch (*type) {
    case od::json_type::object: {
      if (too_deep(v)) return false;
      od::object object;
      if (v.get_object().get(object) != simdjson::SUCCESS) return false;
      for (auto member : object) {
        od::field field;
        std::string_view key;
        if (std::move(member).get(field) != simdjson::SUCCESS) return false;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
        if (!check(field.value())) return false;
      }
      return true;
    }
    case od::json_type::array: {
      if (too_deep(v)) return false;
      od::array array;
      if (v.get_array().get(array) != simdjson::SUCCESS) return false;
      for (auto element : array) {
        od::value item;
        if (element.get(item) != simdjson::SUCCESS || !check(item)) return false;
      }
      return true;
    }
    case od::json_type::string:
      return string_of(v).has_value();
    case od::json_type::number:
      return integer_of(v).has_value();
    case od::json_type::boolean: {
      bool b = false;
      return v.get_bool().get(b) == simdjson::SUCCESS;
    }
    case od::json_type::null: {
      bool is_null = false;
      return v.is_null().get(is_null) == simdjson::SUCCESS && is_null;
    }
  }
  return false;
}

// A member read as json_value_as_u64 reads it.
std::optional<uint64_t> u64_of(od::value& v) {
  auto type = type_of(v);
  if (!type) return std::nullopt;
  if (*type == od::json_type::number) return integer_of(v);
  if (!check(v)) return std::nullopt;
  return 0;
}

// A string member, or nothing (after checking the value) when it is of another kind. The outer
// nothing means the value could not be judged.
std::optional<std::optional<std::string_view>> string_member(od::value& v) {
  auto type = type_of(v);
  if (!type) return std::nullopt;
  if (*type == od::json_type::string) {
    auto text = string_of(v);
    if (!text) return std::nullopt;
    return std::optional<std::string_view>(*text);
  }
  if (!check(v)) return std::nullopt;
  return std::optional<std::string_view>();
}

// What an element's "account" object holds of the members the entry needs. A member given twice
// counts with its last value, as in the tree.
struct AccountMembers {
  bool is_object = false;
  std::optional<uint64_t> lamports;       // present, of any kind
  std::optional<uint64_t> rent_epoch;     // present, of any kind
  std::optional<std::string_view> owner;  // present and a string
  std::optional<std::string_view> data;   // an array whose first element is a string
  bool executable = false;                // the boolean true
};

struct ElementMembers {
  bool is_object = false;
  std::optional<std::string_view> pubkey;  // present and a string
  std::optional<AccountMembers> account;   // present
};

// The "data" member: [text, encoding].
std::optional<std::optional<std::string_view>> data_member(od::value& v) {
  auto type = type_of(v);
  if (!type) return std::nullopt;
  if (*type != od::json_type::array) {
    if (!check(v)) return std::nullopt;
    return std::optional<std::string_view>();
  }
  od::array array;
  if (v.get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
  std::optional<std::string_view> first;
  bool at_first = true;
  for (auto element : array) {
    od::value item;
    if (element.get(item) != simdjson::SUCCESS) return std::nullopt;
    if (at_first) {
      auto text = string_member(item);
      if (!text) return std::nullopt;
      first = *text;
      at_first = false;
    } else if (!check(item)) {
      return std::nullopt;
    }
  }
  return first;
}

// Reads the members of a value that should be an object: `visit(members, key, value)` for each
// member of an object, a plain check of anything else (members.is_object stays false). Nothing
// when the text does not read or a visit refuses.
template <class Members, class Visit>
std::optional<Members> read_members(od::value& v, Visit&& visit) {
  auto type = type_of(v);
  if (!type) return std::nullopt;
  Members m;
  if (*type != od::json_type::object) {
    if (!check(v)) return std::nullopt;
    return m;
  }
  m.is_object = true;
  od::object object;
  if (v.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  for (auto member : object) {
    od::field field;
    std::string_view key;
    if (std::move(member).get(field) != simdjson::SUCCESS) return std::nullopt;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return std::nullopt;
    if (!visit(m, key, field.value())) return std::nullopt;
  }
  return m;
}

std::optional<AccountMembers> account_members(od::value& v) {
  return read_members<AccountMembers>(
      v, [](AccountMembers& m, std::string_view key, od::value& value) {
        if (key == "data") {
          auto data = data_member(value);
          if (!data) return false;
          m.data = *data;
        } else if (key == "owner") {
          auto owner = string_member(value);
          if (!owner) return false;
          m.owner = *owner;
        } else if (key == "lamports" || key == "rentEpoch") {
          auto number = u64_of(value);
          if (!number) return false;
          (key == "lamports" ? m.lamports : m.rent_epoch) = *number;
        } else if (key == "executable") {
          auto kind = type_of(value);
          if (!kind) return false;
          bool flag = false;
          if (*kind == od::json_type::boolean) {
            if (value.get_bool().get(flag) != simdjson::SUCCESS) return false;
          } else if (!check(value)) {
            return false;
          }
          m.executable = flag;
        } else if (!check(value)) {
          return false;
        }
        return true;
      });
}

std::optional<ElementMembers> element_members(od::value& v) {
  return read_members<ElementMembers>(
      v, [](ElementMembers& m, std::string_view key, od::value& value) {
        if (key == "account") {
          auto account = account_members(value);
          if (!account) return false;
          m.account = std::move(*account);
        } else if (key == "pubkey") {
          auto pubkey = string_member(value);
          if (!pubkey) return false;
          m.pubkey = *pubkey;
        } else if (!check(value)) {
          return false;
        }
        return true;
      });
}

// One entry with its keys decoded and its data still as text.
struct EntryText {
  Pubkey pubkey;
  Pubkey owner;
  std::string_view data;
  uint64_t lamports = 0;
  uint64_t rent_epoch = 0;
  size_t index = 0;
  bool executable = false;
};

// Whether base64 text decodes (into a scratch buffer that is then dropped).
bool decodes_as_base64(std::string_view text) {
  auto size = base64_decoded_size(text);
  if (!size) return false;
  std::vector<uint8_t> scratch(*size);
  return base64_decode_into(text, scratch).has_value();
}

// One element's entry, nothing when it is to be skipped, or BadResponse, judged member by member
// in the order tree_element takes: a member that does not decode skips the element before the
// members after it are looked at. The data text is decoded only when it decides the outcome
// (rentEpoch missing); otherwise its decoding is left to the visit, which skips it as well.
// `program_text` is `program_id` in base58: an owner given as that text needs no decoding.
Result<std::optional<EntryText>> entry_text_of(const ElementMembers& e, const Pubkey& program_id,
                                               std::string_view program_text) {
  if (!e.is_object || !e.pubkey) return fail(Error::BadResponse);
  auto pubkey = pubkey_from_base58(*e.pubkey);
  if (!pubkey) return std::nullopt;
  if (!e.account) return fail(Error::BadResponse);
  const AccountMembers& a = *e.account;
  if (!a.is_object || !a.lamports || !a.owner) return fail(Error::BadResponse);
  // Listed accounts are nearly always owned by the listed program.
  Pubkey owner = program_id;
  if (*a.owner != program_text) {
    auto decoded = pubkey_from_base58(*a.owner);
    if (!decoded) return std::nullopt;
    owner = *decoded;
  }
  if (!a.data) return fail(Error::BadResponse);
  if (!a.rent_epoch) {
    if (!decodes_as_base64(*a.data)) return std::nullopt;
    return fail(Error::BadResponse);
  }
  return EntryText{*pubkey, owner, *a.data, *a.lamports, *a.rent_epoch, 0, a.executable};
}

// The entries of a reply and the number of its elements, skipped ones included.
struct Entries {
  std::vector<EntryText> texts;
  size_t elements = 0;
};

// The "result" member: every element's texts, or the first error of an element. Elements after
// an error are still visited, since a malformed one later on makes the whole body a ParseError.
std::optional<Result<Entries>> result_member(od::value& v, const Pubkey& program_id,
                                             std::string_view program_text) {
  using Texts = Result<Entries>;
  auto type = type_of(v);
  if (!type) return std::nullopt;
  if (*type != od::json_type::array) {
    if (!check(v)) return std::nullopt;
    return Texts(fail(Error::BadResponse));
  }
  od::array array;
  if (v.get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
  Entries entries;
  std::optional<Error> error;
  for (auto element : array) {
    od::value item;
    if (element.get(item) != simdjson::SUCCESS) return std::nullopt;
    if (error) {
      if (!check(item)) return std::nullopt;
      continue;
    }
    auto members = element_members(item);
    if (!members) return std::nullopt;
    auto text = entry_text_of(*members, program_id, program_text);
    if (!text) {
      error = text.error();
      continue;
    }
    const size_t index = entries.elements++;
    if (!*text) continue;
    (*text)->index = index;
    entries.texts.push_back(**text);
  }
  if (error) return Texts(fail(*error));
  return Texts(std::move(entries));
}

// Decodes each entry's data into one reused buffer and visits it; entries whose data do not
// decode are skipped, as tree_element skips them.
void visit_texts(const Entries& entries, const ProgramAccountVisit& visit) {
  std::vector<uint8_t> data;
  for (const EntryText& t : entries.texts) {
    auto size = base64_decoded_size(t.data);
    if (!size) continue;
    data.resize(*size);
    if (!base64_decode_into(t.data, data)) continue;
    ProgramAccountView view;
    view.pubkey = t.pubkey;
    view.owner = t.owner;
    view.lamports = t.lamports;
    view.rent_epoch = t.rent_epoch;
    view.executable = t.executable;
    view.data = data;
    view.index = t.index;
    view.count = entries.elements;
    visit(view);
  }
}

}  // namespace

Result<bool> read_program_accounts_on_demand(std::string& body, const Pubkey& program_id,
                                             const ProgramAccountVisit& visit) {
  // The parser reads up to SIMDJSON_PADDING bytes past the text; make them blanks.
  const size_t size = body.size();
  body.resize(size + simdjson::SIMDJSON_PADDING, ' ');
  body.resize(size);

  const std::string program_text = to_base58(program_id);
  od::parser parser;
  od::document doc;
  if (parser.iterate(body.data(), size, body.capacity()).get(doc) != simdjson::SUCCESS) {
    return false;
  }
  od::json_type type;
  if (doc.type().get(type) != simdjson::SUCCESS || type != od::json_type::object) {
    return false;
  }
  od::object root;
  if (doc.get_object().get(root) != simdjson::SUCCESS) return false;

  std::optional<Result<Entries>> result;
  for (auto member : root) {
    od::field field;
    std::string_view key;
    if (std::move(member).get(field) != simdjson::SUCCESS) return false;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
    if (key == "result") {
      // A repeated "result" counts with its last value, as in the tree.
      result = result_member(field.value(), program_id, program_text);
      if (!result) return false;
    } else if (!check(field.value())) {
      return false;
    }
  }
  // The object must end the text: the parser alone lets "{...} {...}" or "{...}}" through.
  std::string_view whole;
  if (doc.raw_json().get(whole) != simdjson::SUCCESS ||
      whole.data() + whole.size() != body.data() + size) {
    return false;
  }
  if (!result) return fail(Error::NoResult);
  if (!*result) return fail(result->error());
  // The texts are views into `body` (strings with escapes are left to the tree reader).
  visit_texts(**result, visit);
  return true;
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
                             index, it->size()});
  }
  return {};
}

Result<void> read_program_accounts_reply(std::string& body, const Pubkey& program_id,
                                         const ProgramAccountVisit& visit) {
  auto fast = read_program_accounts_on_demand(body, program_id, visit);
  if (!fast) return fail(fast.error());
  if (*fast) return {};
  return read_program_accounts_tree(body, visit);
}

}  // namespace vmr
