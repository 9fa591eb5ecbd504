#include "csl/distinguished_name.h"

#include <gtest/gtest.h>

namespace csl {
namespace {

TEST(DistinguishedName, DisplayForms) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"CN=John Smith,OU=Sales,DC=corp,DC=com", "John Smith (Sales.corp.com)"},
      {"cn=john,ou=sales", "john (sales)"},
      {"CN=John", "John"},
      {"CN=", "CN="},
      {"OU=Sales,DC=corp", "OU=Sales,DC=corp"},
      {"CN=,OU=Sales", "< ? > (Sales)"},
      {"CN=John,OU=", "John"},
      {"CN=John,OU=,DC=x", "John (.x)"},
      {"CN=John,O=Org,L=Town,DC=com", "John,O=Org,L=Town (com)"},
      {"CN=a,CN=b,OU=c", "a (b.c)"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(formatDistinguishedName(c.name), c.expected) << c.name;
}

TEST(DistinguishedName, NextSeparator) {
  EXPECT_EQ(findNextDnSeparator("abc,dc=x,ou=y"), 3u);
  EXPECT_EQ(findNextDnSeparator("abc,O=x"), std::string_view::npos);
  EXPECT_EQ(findNextDnSeparator(",Cn=a"), 0u);
}

}  // namespace
}  // namespace csl
