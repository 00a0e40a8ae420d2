// The test world grown to given asset object sizes: the vanilla-shaped
// instance's index lists objects of exactly those sizes, each served with
// the SHA-1 it is named by, while a default world stays small.

#include <gtest/gtest.h>

#include <algorithm>

#include "instance/assets.hpp"
#include "instance/instance_metadata.hpp"
#include "testing/world/test_world.hpp"
#include "utils/file_check.hpp"
#include "utils/http.hpp"
#include "utils/json_codec.hpp"
#include "utils/runtime.hpp"

namespace korvel {
namespace {

// The sizes of the objects the vanilla instance's index lists, sorted, and
// whether every object is served with the SHA-1 it is named by.
struct ServedIndex {
  std::vector<uint64_t> sizes;
  bool bodies_match = true;
};

ServedIndex served_vanilla_index(const testing::TestWorld& world) {
  HttpClient client;
  const auto& meta = world.metadata(testing::kWorldVanilla);
  const auto& index = *meta.versions.front().asset_index;
  ServedIndex out;
  auto text = block_on(client.get(index.url));
  EXPECT_TRUE(text && text->status == 200);
  if (!text) return out;
  EXPECT_EQ(sha1_hex_of(text->body), index.sha1);
  auto assets = json_read<AssetsMetadata>(text->body);
  EXPECT_TRUE(assets);
  if (!assets) return out;
  for (const auto& [name, o] : assets->objects) {
    out.sizes.push_back(o.size.value_or(0));
    auto url = meta.resources_url_base.join(asset_object_url_ref(o.hash));
    auto body = url ? block_on(client.get(*url)) : decltype(text){};
    if (!body || body->status != 200 || sha1_hex_of(body->body) != o.hash ||
        body->body.size() != o.size.value_or(0)) {
      out.bodies_match = false;
    }
  }
  std::sort(out.sizes.begin(), out.sizes.end());
  return out;
}

TEST(GrownWorldTest, TheVanillaIndexHoldsObjectsOfTheGivenSizes) {
  // An empty object, one of a single byte, sizes on both sides of the
  // generator's 8-byte steps, and one past a megabyte.
  const std::vector<uint64_t> sizes = {0, 1, 7, 8, 9, 4096, (1u << 20) + 3};
  testing::TestWorldOptions options;
  options.vanilla_asset_sizes = {9, (1u << 20) + 3, 0, 8, 4096, 1, 7};
  testing::TestWorld world(options);

  auto served = served_vanilla_index(world);
  EXPECT_EQ(served.sizes, sizes);
  EXPECT_TRUE(served.bodies_match);
  const auto& index_id = world.metadata(testing::kWorldVanilla).versions.front().asset_index->id;
  EXPECT_EQ(world.asset_count(index_id), sizes.size());
}

TEST(GrownWorldTest, ADefaultWorldKeepsItsSmallIndex) {
  testing::TestWorld world;
  auto served = served_vanilla_index(world);
  EXPECT_EQ(served.sizes.size(), 12u);
  EXPECT_TRUE(served.bodies_match);
  EXPECT_LE(served.sizes.back(), uint64_t{8} << 10);
}

}  // namespace
}  // namespace korvel
