/*
 * Checks the boxed JSON value as a record would use it: a changed copy leaves its source alone, a
 * move leaves JSON null behind, and text that is read and written again keeps its key order and
 * number kinds.
 */
#include "utils/json_value_box.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "utils/json_value.hpp"

namespace korvel {
namespace {

TEST(JsonValueBox, CopiesAreDeepAndMovesLeaveNull) {
  JsonValueBox a(JsonValue::parse(R"({"b":[1,2],"a":null})"));
  JsonValueBox copy = a;
  (*copy)["b"].push_back(3);
  EXPECT_EQ(json_value_text(*a), R"({"b":[1,2],"a":null})");
  EXPECT_EQ(json_value_text(*copy), R"({"b":[1,2,3],"a":null})");
  EXPECT_NE(a, copy);

  copy = a;
  EXPECT_EQ(a, copy);
  JsonValueBox moved = std::move(copy);
  EXPECT_EQ(moved, a);
  EXPECT_TRUE(copy->is_null());  // NOLINT(bugprone-use-after-move): the state a move leaves
  EXPECT_EQ(copy, JsonValueBox());
  EXPECT_EQ(JsonValueBox(JsonValue()), JsonValueBox());
  EXPECT_NE(JsonValueBox(JsonValue(0)), JsonValueBox());
}

TEST(JsonValueBox, ReadsAndWritesAnyValueKeepingNumberKinds) {
  auto read = json_read<JsonValueBox>(R"([1,-1,1.0,18446744073709551615,{"z":1,"a":"x"},null])");
  ASSERT_TRUE(read);
  const JsonValue& v = **read;
  EXPECT_TRUE(v[0].is_number_unsigned());
  // nlohmann's is_number_integer is true for unsigned numbers too, so the second check is what
  // shows that -1 was stored as signed.
  EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
  EXPECT_TRUE(v[2].is_number_float());
  EXPECT_EQ(json_write(*read), R"([1,-1,1.0,18446744073709551615,{"z":1,"a":"x"},null])");
  EXPECT_EQ(json_write(JsonValueBox()), "null");
  EXPECT_FALSE(json_read<JsonValueBox>("[1,"));
}

}  // namespace
}  // namespace korvel
