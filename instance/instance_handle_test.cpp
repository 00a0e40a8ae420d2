#include "instance/instance_handle.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(InstanceHandleTest, DisplayIsBareAndDebugIsQuoted) {
  InstanceHandle h("remote:https://e.x/m.json#a%20\"b");
  EXPECT_EQ(h.display(), "remote:https://e.x/m.json#a%20\"b");
  EXPECT_EQ(h.debug(false), "InstanceHandle(\"remote:https://e.x/m.json#a%20\\\"b\")");
}

}  // namespace
}  // namespace korvel
