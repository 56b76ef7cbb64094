#!/usr/bin/env bash
# scripts/check-unity.sh over small planted test files: files that keep their helpers apart pass;
# each kind of clash that would bind silently in a unity batch is reported with its file and fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check=$root/scripts/check-unity.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

plant() {  # plant FILE LINE...
  local file=$tree/$1
  shift
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" >"$file"
}

# Apart: helpers of their own names, the same import in two files, the standard literals, a macro
# undone at the end, a name shared with a support header in a namespace neither sees from the other.
plant a_test.cpp '#include "support/text_forms.hpp"' 'namespace vmr {' 'namespace {' \
  'using namespace std::string_literals;' 'using testing::b58;' \
  'std::string alpha_text(int n) { return std::to_string(n); }' \
  '#define ROW(x) x' 'int rows[] = {ROW(1)};' '#undef ROW' '}  // namespace' '}  // namespace vmr'
plant b_test.cpp 'namespace vmr::mcp {' 'namespace {' 'using testing::b58;' \
  'constexpr int kBeta = 2;' 'struct BetaCase { int n; };' '}  // namespace' \
  '}  // namespace vmr::mcp'
plant c_test.cpp 'namespace vmr::pool {' 'namespace {' 'int le_hex(int n) { return n; }' \
  'using Row = std::pair<int, int>;' '}  // namespace' '}  // namespace vmr::pool'
plant c2_test.cpp 'namespace vmr::pool {' 'namespace {' 'using Row = std::pair<int, int>;' \
  '}  // namespace' '}  // namespace vmr::pool'
out=$(bash "$check" "$tree/a_test.cpp" "$tree/b_test.cpp" "$tree/c_test.cpp" \
  "$tree/c2_test.cpp" 2>&1) ||
  fail "files kept apart were refused: $out"

# A helper of a's name with another signature would be an overload in a's batch.
plant d_test.cpp 'namespace vmr::mcp {' 'namespace {' \
  'std::string alpha_text(const char* s) { return s; }' '}  // namespace' '}  // namespace vmr::mcp'
# An import of a name another file defines for itself.
plant e_test.cpp 'namespace vmr {' 'namespace {' 'using other::kBeta;' '}  // namespace' \
  '}  // namespace vmr'
# A using-directive reaches every file after it.
plant f_test.cpp 'namespace vmr {' 'namespace {' 'using namespace vmr::testing;' \
  '}  // namespace' '}  // namespace vmr'
# A nested `testing` hides vmr::testing from the files after it.
plant g_test.cpp 'namespace vmr::mcp::testing {' 'inline int gamma() { return 3; }' \
  '}  // namespace vmr::mcp::testing'
# The same alias for another type.
plant j_test.cpp 'namespace vmr::pool {' 'namespace {' 'using Row = std::pair<int, long>;' \
  '}  // namespace' '}  // namespace vmr::pool'
# A macro left defined.
plant h_test.cpp '#define EXPECT_ROW(x) EXPECT_TRUE(x)'
# A name of a support header, redefined where the header's is seen.
plant i_test.cpp 'namespace vmr::testing {' 'namespace {' \
  'std::string b58(int n) { return std::to_string(n); }' '}  // namespace' \
  '}  // namespace vmr::testing'
out=$(cd "$tree" && bash "$check" a_test.cpp b_test.cpp c_test.cpp d_test.cpp e_test.cpp \
  f_test.cpp g_test.cpp h_test.cpp i_test.cpp j_test.cpp 2>&1) && fail "planted clashes passed"
for want in 'the name alpha_text is declared at namespace scope in more than one file' \
            'a_test.cpp:6: function alpha_text' 'd_test.cpp:3: function alpha_text' \
            'the name kBeta is declared at namespace scope in more than one file' \
            'e_test.cpp:3: name kBeta' \
            'f_test.cpp:3: using namespace vmr::testing at namespace scope' \
            'the namespace name testing is declared under two parents' \
            'g_test.cpp:1: namespace vmr::mcp::testing' \
            "h_test.cpp:1: macro EXPECT_ROW is not #undef'd" \
            'i_test.cpp:3: function b58 reuses the name of' \
            'the name Row is declared at namespace scope in more than one file' \
            'j_test.cpp:3: typedef Row'; do
  grep -qF "$want" <<<"$out" || fail "missing: $want (got: $out)"
done
grep -q 'le_hex' <<<"$out" && fail "a name in an unrelated namespace was reported: $out"
echo "ok"
