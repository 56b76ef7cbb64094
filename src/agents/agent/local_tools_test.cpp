// The local tools in a temporary working directory: each tool's table of arguments to exact texts
// and ok flags, confinement through links, atomic writes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "agents/agent/tool_test_fixture.hpp"
#include "support/text_forms.hpp"

namespace vmr::agent {
namespace {

namespace fs = std::filesystem;

// The two last members are both flags, so a row that ends in "true, true" means ok and then
// any_order. Rows that leave any_order out compare the text exactly.
struct Case {
  const char* name;
  std::string tool;
  Json args;
  std::string text;
  bool ok;
  bool any_order = false;  // the lines in whatever order the folder lists them
};

class ToolTables : public LocalToolsTest {
 protected:
  // Runs the rows in order in the same working directory, so a row sees the files left by the rows
  // before it unless `before_each` resets them. The EXPECT checks do not stop the loop, so one
  // failing row does not hide the others.
  void run_table(std::span<const Case> cases, const std::function<void()>& before_each = {}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // A default-constructed std::function is empty and tests false, so tables without a hook
      // skip this.
      if (before_each) before_each();
      const ToolResult r = call(c.tool, c.args);
      if (c.any_order) {
        // Both sides are sorted, so a missing, extra or altered line still fails; only the order
        // is left open.
        EXPECT_EQ(testing::sorted_lines(r.text), testing::sorted_lines(c.text));
      } else {
        EXPECT_EQ(r.text, c.text);
      }
      EXPECT_EQ(r.ok, c.ok);
    }
  }
};

// Both ends are included: numbered(1, 2) gives "1\tline1\n2\tline2\n". This matches the lines
// written to big.txt in the Read test.
std::string numbered(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += std::to_string(i) + "\tline" + std::to_string(i) + "\n";
  return out;
}

TEST_F(ToolTables, Read) {
  put("three.txt", "a\nb\nc\n");
  put("nolf.txt", "x\ny");
  put("empty.txt", "");
  put("blank.txt", "\n");
  std::string big;
  // 2500 lines lie above the 2000 that one read returns, while the bytes stay far below the output
  // limit, so only the line limit can act.
  for (int i = 1; i <= 2500; ++i) big += "line" + std::to_string(i) + "\n";
  put("big.txt", big);
  // Each line of wide.txt is listed as 100,003 bytes: number, tab, 100,000 letters and line feed.
  // Two make 200,006, below 256 KiB (262,144), and three make 300,009, above it. The expected
  // listing therefore ends after the third line, which is shown whole.
  const std::string long_line(100000, 'w');
  std::string wide;
  for (int i = 0; i < 10; ++i) wide += long_line + "\n";
  put("wide.txt", wide);
  fs::create_directory(at("dir"));
  const std::string two_of_three =
      "2\tb\n\n[read truncated: showed lines 2-2 of 3. Call read again with offset=2 for more.]\n";
  std::string three_wide;
  for (int i = 1; i <= 3; ++i) three_wide += std::to_string(i) + "\t" + long_line + "\n";
  // An offset or limit of 0 or less acts as if it were absent, and a limit of 5000 is still cut to
  // 2000 lines. Offset 2498 reaches the end of big.txt with two lines and so brings no truncation
  // notice. An offset past the end is an ok result with empty text.
  const Case cases[] = {
      {"whole file", "read", {{"path", "three.txt"}}, "1\ta\n2\tb\n3\tc\n", true},
      {"offset and limit",
       "read",
       {{"path", "three.txt"}, {"offset", 1}, {"limit", 1}},
       two_of_three,
       true},
      {"numbers as text and float",
       "read",
       {{"path", "three.txt"}, {"offset", "1"}, {"limit", 1.9}},
       two_of_three,
       true},
      {"offset and limit not above 0",
       "read",
       {{"path", "three.txt"}, {"offset", -4}, {"limit", 0}},
       "1\ta\n2\tb\n3\tc\n",
       true},
      {"offset past the end", "read", {{"path", "three.txt"}, {"offset", 5}}, "", true},
      {"no final line feed", "read", {{"path", "nolf.txt"}}, "1\tx\n2\ty\n", true},
      {"empty file", "read", {{"path", "empty.txt"}}, "", true},
      {"one empty line", "read", {{"path", "blank.txt"}}, "1\t\n", true},
      {"at most 2000 lines",
       "read",
       {{"path", "big.txt"}, {"limit", 5000}},
       numbered(1, 2000) + "\n[read truncated: showed lines 1-2000 of 2500. Call read again with "
                           "offset=2000 for more.]\n",
       true},
      {"the next part",
       "read",
       {{"path", "big.txt"}, {"offset", 2498}},
       numbered(2499, 2500),
       true},
      {"output past 256 KiB stops the listing",
       "read",
       {{"path", "wide.txt"}},
       three_wide + "\n[read truncated: showed lines 1-3 of 10. Call read again with offset=3 for "
                    "more.]\n",
       true},
      {"no path", "read", Json::object(), "read: missing required argument 'path'", false},
      {"path not a string", "read", {{"path", 5}}, "read: missing required argument 'path'", false},
      {"escapes",
       "read",
       {{"path", "../x"}},
       "read: REFUSED — '../x' is absolute or escapes the working directory with '..'; the agent "
       "may only read within its cwd (prevents exfiltrating files outside the workspace).",
       false},
      {"absolute",
       "read",
       {{"path", "/etc/passwd"}},
       "read: REFUSED — '/etc/passwd' is absolute or escapes the working directory with '..'; the "
       "agent may only read within its cwd (prevents exfiltrating files outside the workspace).",
       false},
      {"a folder",
       "read",
       {{"path", "dir"}},
       "read: 'dir' is a directory. Use `list` to see its entries, or `glob` to find files under "
       "it.",
       false},
      {"missing",
       "read",
       {{"path", "missing.txt"}},
       "read: cannot open 'missing.txt': FileNotFound",
       false},
  };
  run_table(cases);
}

TEST_F(ToolTables, Write) {
  put("three.txt", "a\nb\nc\n");
  fs::create_directory(at("dir"));
  // The order of the rows matters: the first creates new/dir/f.txt and the second finds it there,
  // which is why one says "Created" and the other "Overwrote". The row for '../x' gives no content
  // and still expects the path refusal, which fixes the order of the two checks.
  const Case cases[] = {
      {"creates with its folders",
       "write",
       {{"path", "new/dir/f.txt"}, {"content", "hello"}},
       "Created new/dir/f.txt (5 bytes)",
       true},
      {"overwrites",
       "write",
       {{"path", "new/dir/f.txt"}, {"content", "bye"}},
       "Overwrote new/dir/f.txt (3 bytes)",
       true},
      {"empty content",
       "write",
       {{"path", "e.txt"}, {"content", ""}},
       "Created e.txt (0 bytes)",
       true},
      {"no path", "write", {{"content", "x"}}, "write: missing required argument 'path'", false},
      {"refused before the content is looked at",
       "write",
       {{"path", "../x"}},
       "write: REFUSED — '../x' is absolute or escapes the working directory with '..'; the agent "
       "may only write within its cwd.",
       false},
      {"no content", "write", {{"path", "f"}}, "write: missing required argument 'content'", false},
      {"a folder",
       "write",
       {{"path", "dir"}, {"content", "x"}},
       "write: cannot create 'dir': IsDir",
       false},
      {"under a file",
       "write",
       {{"path", "three.txt/x"}, {"content", "x"}},
       "write: cannot create 'three.txt/x': NotDir",
       false},
  };
  run_table(cases);
  // The second row wrote last, so its text must be the one that stays.
  EXPECT_EQ(contents("new/dir/f.txt"), "bye");
  // The failed attempt to write below three.txt, as if it were a folder, must not have changed
  // that file.
  EXPECT_EQ(contents("three.txt"), "a\nb\nc\n");
}

TEST_F(ToolTables, Edit) {
  fs::create_directory(at("dir"));
  // Holds both kinds of repetition: "foo" occurs twice apart, while "aa" fits into "aaa" at two
  // overlapping places but counts once. Replacing "aa" by "b" therefore succeeds without
  // replace_all and gives "ba".
  const std::string original = "aaa\nfoo bar foo\n";
  const std::string twice =
      "edit: old_string appears 2 times in e.txt — REFUSED, nothing was changed.\nEditing one of "
      "several identical anchors would be a guess. Include more surrounding context so the anchor "
      "is unique, or pass replace_all=true if you genuinely mean all 2.";
  const std::string not_found =
      "edit: old_string NOT FOUND in e.txt — nothing was changed.\nThe file may differ from what "
      "you expect: read it again and copy the exact text, including indentation and line endings.";
  // Adds to a row the content that e.txt must have afterwards, so that a refusal is also shown to
  // have changed nothing.
  struct EditCase {
    Case c;
    std::string after;
  };
  // Several rows fix the order of the checks. Identical strings are reported although the file is
  // missing, and an escaping path is refused although old_string is missing too. An empty
  // old_string is answered as not found, and replace_all counts only as true or the text "true".
  const EditCase cases[] = {
      {{"identical, file missing",
        "edit",
        {{"path", "missing.txt"}, {"old_string", "a"}, {"new_string", "a"}},
        "edit: old_string and new_string are identical — nothing to do",
        false},
       original},
      {{"non-overlapping count",
        "edit",
        {{"path", "e.txt"}, {"old_string", "aa"}, {"new_string", "b"}},
        "Edited e.txt (1 replacement)",
        true},
       "ba\nfoo bar foo\n"},
      {{"two without replace_all",
        "edit",
        {{"path", "e.txt"}, {"old_string", "foo"}, {"new_string", "baz"}},
        twice,
        false},
       original},
      {{"replace_all",
        "edit",
        {{"path", "e.txt"}, {"old_string", "foo"}, {"new_string", "baz"}, {"replace_all", true}},
        "Edited e.txt (2 replacements)",
        true},
       "aaa\nbaz bar baz\n"},
      {{"replace_all as text",
        "edit",
        {{"path", "e.txt"}, {"old_string", "foo"}, {"new_string", "baz"}, {"replace_all", "true"}},
        "Edited e.txt (2 replacements)",
        true},
       "aaa\nbaz bar baz\n"},
      {{"replace_all neither true nor \"true\"",
        "edit",
        {{"path", "e.txt"}, {"old_string", "foo"}, {"new_string", "baz"}, {"replace_all", "yes"}},
        twice,
        false},
       original},
      {{"absent",
        "edit",
        {{"path", "e.txt"}, {"old_string", "zzz"}, {"new_string", "y"}},
        not_found,
        false},
       original},
      {{"empty old_string",
        "edit",
        {{"path", "e.txt"}, {"old_string", ""}, {"new_string", "y"}},
        not_found,
        false},
       original},
      {{"no path",
        "edit",
        {{"old_string", "a"}, {"new_string", "b"}},
        "edit: missing required argument 'path'",
        false},
       original},
      {{"escapes",
        "edit",
        {{"path", "a/../../e.txt"}},
        "edit: REFUSED — 'a/../../e.txt' is absolute or escapes the working directory with '..'; "
        "the agent may only edit within its cwd.",
        false},
       original},
      {{"no old_string",
        "edit",
        {{"path", "e.txt"}, {"new_string", "b"}},
        "edit: missing required argument 'old_string'",
        false},
       original},
      {{"no new_string",
        "edit",
        {{"path", "e.txt"}, {"old_string", "a"}},
        "edit: missing required argument 'new_string'",
        false},
       original},
      {{"missing file",
        "edit",
        {{"path", "missing.txt"}, {"old_string", "a"}, {"new_string", "b"}},
        "edit: cannot open 'missing.txt': FileNotFound",
        false},
       original},
      {{"a folder",
        "edit",
        {{"path", "dir"}, {"old_string", "a"}, {"new_string", "b"}},
        "edit: cannot read 'dir': IsDir",
        false},
       original},
  };
  // The table is run one row at a time, because the file has to be looked at after each row and
  // not only at the end.
  for (const EditCase& e : cases) {
    // e.txt is written anew before each row; otherwise the first successful edit would change what
    // the later rows search.
    run_table(std::span(&e.c, 1), [&] { put("e.txt", original); });
    // The row's name is added to the message because the trace set inside run_table has ended by
    // now.
    EXPECT_EQ(contents("e.txt"), e.after) << e.c.name;
  }
}

TEST_F(ToolTables, List) {
  put("listme/a.txt", "");
  fs::create_directories(at("listme/sub"));
  // The target is relative to the link's own folder, so the link leads to listme/a.txt. It must be
  // listed by its own name and without a slash.
  fs::create_symlink("a.txt", at("listme/link"));
  fs::create_directory(at("emptydir"));
  put("three.txt", "x");
  // One entry more than the 1000 that a listing shows, the smallest number that brings the notice.
  for (int i = 0; i < 1001; ++i) put("many/f" + std::to_string(i), "");
  // The row for the working directory names everything this test creates at the top level, so a
  // new file or folder there has to be added to its expected text.
  const Case cases[] = {
      {"folders get a slash, links do not",
       "list",
       {{"path", "listme"}},
       "a.txt\nsub/\nlink\n",
       true,
       true},
      {"the working directory by default", "list", Json::object(),
       "listme/\nemptydir/\nthree.txt\nmany/\n", true, true},
      {"empty", "list", {{"path", "emptydir"}}, "(empty directory: emptydir)", true},
      {"escapes",
       "list",
       {{"path", "../x"}},
       "list: REFUSED — '../x' is absolute or escapes the cwd with '..'.",
       false},
      {"absolute",
       "list",
       {{"path", "/etc"}},
       "list: REFUSED — '/etc' is absolute or escapes the cwd with '..'.",
       false},
      {"a file", "list", {{"path", "three.txt"}}, "list: cannot open 'three.txt': NotDir", false},
      {"missing", "list", {{"path", "nope"}}, "list: cannot open 'nope': FileNotFound", false},
  };
  run_table(cases);
  const ToolResult many = call("list", {{"path", "many"}});
  EXPECT_TRUE(many.ok);
  // 1000 entries and the notice make 1001 lines. A full listing of all 1001 files would have as
  // many, so the check of the ending below is needed to tell the two apart.
  EXPECT_EQ(std::count(many.text.begin(), many.text.end(), '\n'), 1001);
  EXPECT_TRUE(many.text.ends_with("\n[list truncated at 1000 entries]\n"));
}

TEST_F(ToolTables, Glob) {
  for (const char* f : {"README.md", "docs/a.md", "src/main.c", "src/a/b/main.c",
                        "node_modules/x.md", ".git/y.md", "lib.git/z.md"}) {
    put(f, "");
  }
  // The link's name fits "*.md", yet the first row expects README.md alone: links are not
  // reported.
  fs::create_symlink("README.md", at("link.md"));
  // One file more than the 500 matches that are shown.
  for (int i = 0; i < 501; ++i) put("many/f" + std::to_string(i) + ".txt", "");
  const Case cases[] = {
      {"one level", "glob", {{"pattern", "*.md"}}, "README.md\n", true},
      {"every level, skipped folders left out",
       "glob",
       {{"pattern", "**/*.md"}},
       "README.md\ndocs/a.md\n",
       true,
       true},
      {"a middle wildcard",
       "glob",
       {{"pattern", "src/**/main.c"}},
       "src/main.c\nsrc/a/b/main.c\n",
       true,
       true},
      {"relative to the root given",
       "glob",
       {{"pattern", "**/main.c"}, {"path", "src"}},
       "main.c\na/b/main.c\n",
       true,
       true},
      {"no match", "glob", {{"pattern", "*.zig"}}, "(no files match '*.zig' under .)", true},
      {"no pattern", "glob", Json::object(), "glob: missing required argument 'pattern'", false},
      {"escapes",
       "glob",
       {{"pattern", "*"}, {"path", "../"}},
       "glob: REFUSED — '../' is absolute or escapes the cwd with '..'.",
       false},
      {"missing root",
       "glob",
       {{"pattern", "*"}, {"path", "nope"}},
       "glob: cannot open 'nope': FileNotFound",
       false},
  };
  run_table(cases);
  const ToolResult many = call("glob", {{"pattern", "*.txt"}, {"path", "many"}});
  EXPECT_TRUE(many.ok);
  // 500 matches and the line of the notice.
  EXPECT_EQ(std::count(many.text.begin(), many.text.end(), '\n'), 501);
  EXPECT_TRUE(many.text.ends_with("\n[glob truncated at 500 matches]\n"));
}

TEST_F(ToolTables, Grep) {
  put("g/one.txt", "alpha\nbeta alpha\n");
  put("g/two.md", "gamma\n");
  // The length 6 keeps the zero byte after "alpha". Without it the string would end before that
  // byte, and the file would be plain text with a hit.
  put("g/bin.dat", std::string("alpha\0", 6));
  put("g/node_modules/n.txt", "alpha\n");
  std::string hits;
  // One hit more than the 200 that are shown.
  for (int i = 0; i < 201; ++i) hits += "hit\n";
  put("h/many.txt", hits);
  // How a hit is named depends on the path. For a file it is the path as the model wrote it, "./"
  // included; for a folder it is relative to that folder, so g/one.txt appears as one.txt. No
  // match is an ok result, whose text says "in" for a file and "under" for a folder.
  const Case cases[] = {
      {"a file, hits with the path as written",
       "grep",
       {{"pattern", "alpha"}, {"path", "./g/one.txt"}},
       "./g/one.txt:1: alpha\n./g/one.txt:2: beta alpha\n",
       true},
      {"a folder: binary and skipped files left out",
       "grep",
       {{"pattern", "alpha"}, {"path", "g"}},
       "one.txt:1: alpha\none.txt:2: beta alpha\n",
       true,
       true},
      {"the working directory by default",
       "grep",
       {{"pattern", "gamma"}},
       "g/two.md:1: gamma\n",
       true},
      {"a glob",
       "grep",
       {{"pattern", "gamma"}, {"path", "g"}, {"glob", "*.md"}},
       "two.md:1: gamma\n",
       true},
      {"a glob that keeps nothing",
       "grep",
       {{"pattern", "gamma"}, {"path", "g"}, {"glob", "*.txt"}},
       "(no matches for 'gamma' under g)",
       true},
      {"no hit in a file",
       "grep",
       {{"pattern", "zeta"}, {"path", "g/one.txt"}},
       "(no matches for 'zeta' in g/one.txt)",
       true},
      {"case matters",
       "grep",
       {{"pattern", "ALPHA"}, {"path", "g/one.txt"}},
       "(no matches for 'ALPHA' in g/one.txt)",
       true},
      {"no pattern", "grep", {{"path", "g"}}, "grep: missing required argument 'pattern'", false},
      {"escapes",
       "grep",
       {{"pattern", "a"}, {"path", "/etc"}},
       "grep: REFUSED — '/etc' is absolute or escapes the cwd with '..'.",
       false},
      {"missing",
       "grep",
       {{"pattern", "a"}, {"path", "nope"}},
       "grep: cannot open 'nope': FileNotFound\n  'path' takes a file or a directory to search "
       "under.",
       false},
  };
  run_table(cases);
  std::string first_200;
  for (int i = 1; i <= 200; ++i) first_200 += "h/many.txt:" + std::to_string(i) + ": hit\n";
  // Comparing the whole text shows that the 201st hit is absent and that the notice follows the
  // last hit without an empty line, unlike the one of read.
  EXPECT_EQ(call("grep", {{"pattern", "hit"}, {"path", "h/many.txt"}}).text,
            first_200 + "[grep truncated at 200 hits]\n");
}

TEST_F(ToolTables, CommonEntry) {
  // These checks call agent_exec_tool directly with raw text, since broken JSON cannot be written
  // as a Json value for the fixture's call.
  EXPECT_EQ(agent_exec_tool("read", "{bad", ctx_).text,
            "read: arguments were not valid JSON. Received: {bad");
  // The unknown name is not mentioned, because the arguments are parsed before the name is looked
  // up.
  EXPECT_EQ(agent_exec_tool("nope", "{bad", ctx_).text,
            "nope: arguments were not valid JSON. Received: {bad");
  // Valid JSON is needed here to get as far as the lookup.
  const ToolResult unknown = agent_exec_tool("nope", "{}", ctx_);
  EXPECT_EQ(unknown.text,
            "unknown tool 'nope'. Available: read, write, edit, bash, list, glob, grep");
  EXPECT_FALSE(unknown.ok);
  // Arguments that are JSON but no object: every argument is missing.
  EXPECT_EQ(agent_exec_tool("grep", "[1]", ctx_).text, "grep: missing required argument 'pattern'");
}

TEST_F(ToolTables, SchemasOfTheSevenTools) {
  // The exact size makes any change to the schema text show up here; the header states the same
  // number.
  EXPECT_EQ(kLocalToolSchemas.size(), 2721u);
  const auto schemas = json_parse(kLocalToolSchemas);
  // Stops the test on a parse failure, since the lines below dereference the result.
  ASSERT_TRUE(schemas);
  std::vector<std::string> names;
  for (const auto& tool : *schemas) names.push_back(tool["function"]["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"read", "write", "edit", "bash", "list", "glob", "grep"}));
  EXPECT_TRUE(kLocalToolSchemas.starts_with("[\n{\"type\":\"function\""));
  EXPECT_TRUE(kLocalToolSchemas.ends_with("}}}\n]"));
  // One line feed after the opening bracket and one after each of the seven tools.
  EXPECT_EQ(std::count(kLocalToolSchemas.begin(), kLocalToolSchemas.end(), '\n'), 8);
  // Index 4 is list, which can be called without arguments; the list of required ones must be
  // present but empty.
  EXPECT_EQ((*schemas)[4]["function"]["parameters"]["required"], Json::array());
  // The model is told once, where it reads about the shell, that the network is off.
  const std::string bash = (*schemas)[3]["function"]["description"];
  EXPECT_TRUE(
      bash.ends_with(" Commands have no network (loopback only) unless the user has set "
                     "VELMOR_AGENT_NETWORK=1."))
      << bash;
}

// No tool reaches a file outside the working directory through a link: not the link itself, not
// a path through a linked folder, not a link that leads nowhere yet.
TEST_F(LocalToolsTest, LinksOutOfTheDirectoryAreRefusedByEveryTool) {
  // The links below get an absolute target with no links in it, so each of them leads straight out
  // of the working directory.
  const std::string outside = fs::canonical(testing::make_temp_dir()).string();
  // The stream is a temporary that is closed at the end of the statement, so the text is in the
  // file before a tool looks for it.
  std::ofstream(outside + "/secret.txt") << "secret words\n";
  fs::create_symlink(outside, at("out"));
  fs::create_symlink(outside + "/secret.txt", at("outfile"));
  // The target does not exist. A write that simply followed this link would create planted.txt
  // outside the working directory.
  fs::create_symlink(outside + "/planted.txt", at("dangling"));
  // Covers links to a file, to a folder and to nothing, each with tools that could read or change
  // something through them.
  const struct {
    std::string tool;
    Json args;
  } calls[] = {
      {"read", {{"path", "outfile"}}},
      {"read", {{"path", "out/secret.txt"}}},
      {"write", {{"path", "out/planted.txt"}, {"content", "x"}}},
      {"write", {{"path", "dangling"}, {"content", "x"}}},
      {"write", {{"path", "outfile"}, {"content", "x"}}},
      {"edit", {{"path", "outfile"}, {"old_string", "secret"}, {"new_string", "public"}}},
      {"list", {{"path", "out"}}},
      {"glob", {{"pattern", "*"}, {"path", "out"}}},
      {"grep", {{"pattern", "secret"}, {"path", "out"}}},
      {"grep", {{"pattern", "secret"}, {"path", "outfile"}}},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.tool + " " + c.args.dump());
    const ToolResult r = call(c.tool, c.args);
    EXPECT_FALSE(r.ok);
    // Only the start is compared, because the rest of the refusal differs from tool to tool.
    EXPECT_NE(r.text.find(c.tool + ": REFUSED — '"), std::string::npos) << r.text;
  }
  // The refusal texts alone do not prove that nothing happened, so the outside folder is checked
  // as well: the old file is unchanged and no new one was made.
  EXPECT_EQ(testing::read_file(outside + "/secret.txt"), "secret words\n");
  EXPECT_FALSE(fs::exists(outside + "/planted.txt"));
  // The walks neither report nor enter links.
  EXPECT_EQ(call("grep", {{"pattern", "secret"}}).text, "(no matches for 'secret' under .)");
  // "**" would match any file, and the directory holds nothing but the three links, so an empty
  // result shows that none of them was reported or entered.
  EXPECT_EQ(call("glob", {{"pattern", "**"}}).text, "(no files match '**' under .)");
}

// The file-size limit stops a write half-way: the old file stays byte for byte, and no temporary
// file is left.
TEST_F(LocalToolsTest, AFailedWriteLeavesTheFileIntact) {
  // 100 bytes, well below the limit set later, and starting with a text that occurs once, so that
  // the edit can replace it.
  const std::string old_text = "head:" + std::string(95, 'o');
  put("f.txt", old_text);
  put("e.txt", old_text);
  // Larger than the 4096 bytes allowed below. The edit would give 10,095 bytes, its 100 less the 5
  // of "head:" plus these, so both calls must fail while writing.
  const std::string big(10000, 'n');
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the file-size limit raises SIGXFSZ, which ends the process by default. When it is
  // ignored, the write fails with an error that the tool can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
  // again without special rights.
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Both results are only stored here and are checked after the limit and the signal handler are
  // restored. The limit holds for the whole process and could also cut off what the test program
  // itself writes.
  const ToolResult written = call("write", {{"path", "f.txt"}, {"content", big}});
  const ToolResult edited =
      call("edit", {{"path", "e.txt"}, {"old_string", "head:"}, {"new_string", big}});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(written.text, "write: cannot write 'f.txt': FileTooBig");
  EXPECT_FALSE(written.ok);
  EXPECT_EQ(edited.text, "edit: cannot write 'e.txt': FileTooBig");
  EXPECT_FALSE(edited.ok);
  EXPECT_EQ(contents("f.txt"), old_text);
  EXPECT_EQ(contents("e.txt"), old_text);
  // The full list of names is compared, so a temporary file left behind under whatever name would
  // be noticed.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(ctx_.workdir)) {
    names.push_back(e.path().filename().string());
  }
  // The order in which a directory is read is not fixed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"e.txt", "f.txt"}));
}

// Written and edited files keep their permission bits; a link inside the directory is written
// through, not replaced.
TEST_F(LocalToolsTest, WriteAndEditKeepModeAndLinks) {
  put("run.sh", "echo one\n");
  // chmod is not affected by the umask, so the mode is exactly 0750. Its execute bits would be
  // missing from a file newly created with an ordinary mode, so a replacement that loses the old
  // mode is noticed.
  ASSERT_EQ(::chmod(at("run.sh").c_str(), 0750), 0);
  fs::create_symlink("run.sh", at("alias.sh"));
  EXPECT_TRUE(
      call("edit", {{"path", "alias.sh"}, {"old_string", "one"}, {"new_string", "two"}}).ok);
  // The edit was given the link's name, but the change must be in the file it leads to.
  EXPECT_EQ(contents("run.sh"), "echo two\n");
  EXPECT_TRUE(call("write", {{"path", "run.sh"}, {"content", "echo three\n"}}).ok);
  struct stat st {};
  ASSERT_EQ(::stat(at("run.sh").c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also holds and keeps the permission and set-id
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // Had the edit put a new file in place of the link, this would fail. The next check would fail
  // too, as alias.sh would still hold "echo two" after the write to run.sh.
  EXPECT_TRUE(fs::is_symlink(at("alias.sh")));
  EXPECT_EQ(contents("alias.sh"), "echo three\n");
}

}  // namespace
}  // namespace vmr::agent
