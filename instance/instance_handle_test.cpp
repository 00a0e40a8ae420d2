#include "instance/instance_handle.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(InstanceHandleTest, DisplayIsBareAndDebugIsQuoted) {
  InstanceHandle h("remote:https://e.x/m.json#a%20\"b");
  EXPECT_EQ(h.display(), "remote:https://e.x/m.json#a%20\"b");
  EXPECT_EQ(h.debug(false), "InstanceHandle(\"remote:https://e.x/m.json#a%20\\\"b\")");
}

TEST(InstanceHandleTest, ShownFormsMaskTheManifestUrlPassword) {
  InstanceHandle h("remote:https://user:s3cret@e.x/m.json#pack");
  EXPECT_EQ(h.text(), "remote:https://user:s3cret@e.x/m.json#pack");
  EXPECT_EQ(h.display(), "remote:https://user:***@e.x/m.json#pack");
  EXPECT_EQ(h.debug(false), "InstanceHandle(\"remote:https://user:***@e.x/m.json#pack\")");
}

}  // namespace
}  // namespace korvel
