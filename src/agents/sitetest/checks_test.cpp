// Where the site checks go: a page's path joined to the base URL's own path, before its query and
// fragment.
#include "agents/sitetest/checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmr {
namespace {

TEST(SitetestPages, PathsGoBeforeTheQueryAndFragment) {
  struct Row {
    std::string given;  // the base URL as the user gave it
    std::string base;   // as the run shows it
    std::string chan;   // the page /chan on it
  };
  const std::vector<Row> rows = {
      {"http://h:1", "http://h:1", "http://h:1/chan"},
      {"http://h:1/", "http://h:1", "http://h:1/chan"},
      {"http://h:1/app///", "http://h:1/app", "http://h:1/app/chan"},
      {"http://h:1/app?x=1#f", "http://h:1/app?x=1#f", "http://h:1/app/chan?x=1#f"},
      {"http://h:1/app/?x=1/#f/", "http://h:1/app?x=1/#f/", "http://h:1/app/chan?x=1/#f/"},
      {"http://h:1?x=1", "http://h:1?x=1", "http://h:1/chan?x=1"},
      {"http://h:1/#f?x", "http://h:1#f?x", "http://h:1/chan#f?x"},
      {"https://h/a/b#", "https://h/a/b#", "https://h/a/b/chan#"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    const std::string base = sitetest_base(row.given);
    EXPECT_EQ(base, row.base);
    EXPECT_EQ(sitetest_page_url(base, "/chan"), row.chan);
  }
}

}  // namespace
}  // namespace vmr
