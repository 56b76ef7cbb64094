#!/usr/bin/env bash
# The test binaries are built in unity batches: several *_test.cpp files compiled as one translation
# unit. What one file declares at namespace scope is then seen by the files after it, so a helper of
# one file could silently become an overload of another file's same-named helper, and a using-directive
# could change what a later file's names bind to. This check makes such a clash fail the build by
# name instead. Over the given files (one test binary's sources) it reports:
#   - a name declared at namespace scope (function, variable, type, alias, using-declaration) in more
#     than one file, unless every file imports the same thing under it (a using-declaration, or a
#     one-line alias written the same way), or under the name of a project header's declaration in
#     a namespace one of the two sees from the other;
#   - a namespace name declared under two different parents (vmr::mcp::testing beside vmr::testing);
#   - a using-directive at namespace scope (other than the standard literals);
#   - a macro a file defines and does not #undef before its end.
# Prints each clash as file:line and exits 1 when there is one.
#
# With --library the files are a library's sources, which define what their headers declare: only
# their file-local names (in an unnamed namespace or static) and their imports must be their own.
#
#   scripts/check-unity.sh [--library] FILE...
set -uo pipefail
if ! command -v ctags >/dev/null 2>&1 || ! ctags --version 2>/dev/null | grep -q Universal; then
  echo "check-unity: needs Universal Ctags (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
library=0
if [ "${1:-}" = --library ]; then
  library=1
  shift
fi
(($#)) || exit 0
root=$(cd "$(dirname "$0")/.." && pwd)

# The project headers the files reach, directly or through other headers: a batch holds them all
# at once, so their names meet every file of the batch, not only the files that include them.
# One awk walk over the include lines: a process per file or per include costs minutes on a
# large binary's batches.
headers=$(awk -v root="$root" -v cwd="$PWD" '
  # The path without "." and "dir/.." steps, absolute.
  function canonical(p,   n, i, parts, out, k) {
    if (substr(p, 1, 1) != "/") p = cwd "/" p
    n = split(p, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (k > 0) k--; continue }
      out[++k] = parts[i]
    }
    p = ""
    for (i = 1; i <= k; i++) p = p "/" out[i]
    return p
  }
  function exists(p,   line, r) {
    r = (getline line < p)
    if (r >= 0) close(p)
    return r >= 0
  }
  BEGIN {
    for (i = 1; i < ARGC; i++) queue[++tail] = ARGV[i]
    ARGC = 1
    for (head = 1; head <= tail; head++) {
      f = queue[head]
      dir = f; sub(/\/[^\/]*$/, "", dir)
      if (dir == f) dir = "."
      while ((getline line < f) > 0) {
        if (line !~ /^[ \t]*#[ \t]*include[ \t]+"/) continue
        inc = line; sub(/^[ \t]*#[ \t]*include[ \t]+"/, "", inc); sub(/".*/, "", inc)
        split(root "/src/" inc SUBSEP root "/tests/" inc SUBSEP dir "/" inc, candidates, SUBSEP)
        for (c = 1; c <= 3; c++) {
          if (!exists(candidates[c])) continue
          h = canonical(candidates[c])
          if (!(h in reached)) { reached[h] = 1; queue[++tail] = h }
          break
        }
      }
      close(f)
    }
    for (h in reached) if (h ~ /\.hpp$/) print h
  }' "$@" | sort)

# Macros a file defines must be gone at its end. One awk over every file: a process per file costs
# seconds on a large binary's batches.
awk '
  function report(   i) {
    for (i = 1; i <= ndefs; i++)
      if (!((defname[i]) in undone))
        print file ":" defline[i] ": macro " defname[i] " is not #undef\047d at the end of the file"
    ndefs = 0
    split("", undone)
  }
  FNR == 1 { if (file != "") report(); file = FILENAME }
  /^[ \t]*#[ \t]*define[ \t]+[A-Za-z_][A-Za-z0-9_]*/ {
    name = $0; sub(/^[ \t]*#[ \t]*define[ \t]+/, "", name); match(name, /^[A-Za-z_][A-Za-z0-9_]*/)
    defname[++ndefs] = substr(name, 1, RLENGTH); defline[ndefs] = FNR
  }
  /^[ \t]*#[ \t]*undef[ \t]+[A-Za-z_][A-Za-z0-9_]*/ {
    name = $0; sub(/^[ \t]*#[ \t]*undef[ \t]+/, "", name); match(name, /^[A-Za-z_][A-Za-z0-9_]*/)
    undone[substr(name, 1, RLENGTH)] = 1
  }
  END { if (file != "") report() }' "$@" >"${TMPDIR:-/tmp}/check-unity.$$"

# Headers are listed first, so that their names are known when the files' own are read.
ctags -f - --language-force=C++ --kinds-C++=+pANU --fields=+KZn --excmd=number --extras=-q \
  --sort=no $headers "$@" 2>/dev/null |
  awk -F'\t' -v library="$library" '
    function field(key,   i) {
      for (i = 4; i <= NF; i++) if (index($i, key ":") == 1) return substr($i, length(key) + 2)
      return ""
    }
    function nested(inner, outer) {
      return outer == "" || inner == outer || index(inner, outer "::") == 1
    }
    # The text of a source line, whitespace squeezed.
    function text(file, line,   s, i) {
      line += 0
      s = ""
      for (i = 1; i <= line; i++) if ((getline s < file) <= 0) break
      close(file)
      gsub(/^[ \t]+|[ \t]+$/, "", s); gsub(/[ \t]+/, " ", s)
      return s
    }
    {
      name = $1; file = $2; kind = $4; line = field("line"); scope = field("scope")
      in_header = file ~ /\.hpp$/
      # Only what sits at namespace (or global) scope is seen by the next file of a batch.
      if (scope != "" && scope !~ /^namespace:/) next
      parent = scope; sub(/^namespace:/, "", parent)
      # The namespace a name is found in, unnamed namespaces left out.
      ns = parent; gsub(/::__anon[0-9a-f]+|^__anon[0-9a-f]+(::)?/, "", ns)
      if (kind == "namespace") {
        if (name ~ /^__anon/) next
        q = (parent == "" ? name : parent "::" name)
        n = split(q, parts, "::"); simple = parts[n]
        if (!((simple, q) in nsseen)) {
          nsseen[simple, q] = 1; nscount[simple]++
          nswhere[simple] = nswhere[simple] "\n  " file ":" line ": namespace " q
        }
        next
      }
      if (kind == "using" && !in_header) {
        if (name !~ /^std::(literals|string_literals|string_view_literals|chrono_literals)/)
          print file ":" line ": using namespace " name " at namespace scope reaches the files after it; use using-declarations or put it inside the function"
        next
      }
      if (kind !~ /^(function|prototype|variable|class|struct|union|enum|typedef|alias|name)$/) next
      if (name ~ /^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|INSTANTIATE_TEST_SUITE_P|TYPED_TEST_SUITE|REGISTER_TYPED_TEST_SUITE_P)$/) next
      if (name ~ /^__anon/) next
      if (in_header) {
        if (kind != "name" && kind != "alias" && !(name in header)) {
          header[name] = file ":" line; header_ns[name] = ns
        }
        next
      }
      if (library && kind != "name" && kind != "alias" && parent !~ /__anon/ &&
          !($0 ~ /\tfile:(\t|$)/)) {
        # A definition of what a header declares, seen by every file anyway.
        if (!((name, file) in external)) {
          external[name, file] = 1
          outside[name] = outside[name] "\n  " file ":" line ": " kind " " name
        }
        next
      }
      # A file of its own must not reuse a name a test header declares where one is seen from the
      # other: in a batch the header is there even for the files that do not include it.
      if (kind != "name" && kind != "alias" && (name in header) &&
          (nested(ns, header_ns[name]) || nested(header_ns[name], ns)))
        print file ":" line ": " kind " " name " reuses the name of " header[name] "; give it a name of its own"
      # An import means the same wherever it is written the same way; so does a one-line alias
      # (`using M = AccountMeta;`), which a later file of the batch may only redeclare as the same.
      meaning = (kind == "name" || kind == "alias") ? "import " text(file, line) : "own " file
      if (kind == "typedef") {
        spelled = text(file, line)
        if (spelled ~ /^using [A-Za-z_][A-Za-z0-9_]* = [^;{}]*;$/) meaning = "import " spelled
      }
      sub(/using (::)?(vmr::)?/, "using ", meaning)
      if (!((name, file) in where)) { files[name]++; where[name, file] = line }
      if (!((name, meaning) in meant)) { meant[name, meaning] = 1; meanings[name]++ }
      list[name] = list[name] "\n  " file ":" line ": " kind " " name
    }
    END {
      if (library)
        for (key in external) {
          split(key, pair, SUBSEP)
          n = pair[1]
          if (!(n in files)) continue
          clash = 0
          for (k in where) {
            split(k, wf, SUBSEP)
            if (wf[1] == n && wf[2] != pair[2]) clash = 1
          }
          if (clash && !(n in told)) {
            told[n] = 1
            print "the file-local name " n " is also a name another file of the batch defines for all; give the file-local one a name of its own:" list[n] outside[n]
          }
        }
      for (n in files)
        if (files[n] > 1 && meanings[n] > 1)
          print "the name " n " is declared at namespace scope in more than one file of the binary; give each file-local helper a name of its own (or move a shared one to tests/support):" list[n]
      for (s in nscount)
        if (nscount[s] > 1)
          print "the namespace name " s " is declared under two parents; the inner one hides the outer in the files after it:" nswhere[s]
    }' >>"${TMPDIR:-/tmp}/check-unity.$$"

status=0
if [ -s "${TMPDIR:-/tmp}/check-unity.$$" ]; then
  cat "${TMPDIR:-/tmp}/check-unity.$$" >&2
  status=1
fi
rm -f "${TMPDIR:-/tmp}/check-unity.$$"
exit $status
