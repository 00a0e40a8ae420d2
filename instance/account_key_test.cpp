/*
 * Pins the one-line and the pretty debug text of an account key: the UUID comes out in lower case
 * and a quote in the name is escaped.
 */
#include "instance/account_key.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(AccountKeyTest, DebugFormIsUnquotedUuidAndQuotedName) {
  const AccountKey key{*Uuid::parse("0123ABCD-89AB-CDEF-0123-456789ABCDEF"), "Ste\"ve"};
  EXPECT_EQ(key.debug(false), "(0123abcd-89ab-cdef-0123-456789abcdef, \"Ste\\\"ve\")");
  EXPECT_EQ(key.debug(true), "(\n    0123abcd-89ab-cdef-0123-456789abcdef,\n    \"Ste\\\"ve\",\n)");
}

}  // namespace
}  // namespace korvel
