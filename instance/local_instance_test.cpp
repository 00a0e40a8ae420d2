/*
 * Exercises handles, the descriptor's JSON and the load and add paths against real directories.
 * The handle and descriptor tests need no disk; those on StorageTest each get a fresh temporary
 * data directory, lay out what they need, run the coroutines to their end with block_on and then
 * look at the result, the log or the files left behind. Loading a second time shows that a
 * repaired directory stays repaired.
 */
#include "instance/local_instance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "testing/files.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

int corrupt_copies(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    n += e.path().filename().string().starts_with("local_instance.json.corrupt-");
  }
  return n;
}

TEST(RemoteInstanceHandleTest, TrimsSlashesAndPercentEncodes) {
  struct Case {
    std::string_view url, id, handle;
  };
  // Only the slashes at the end of the URL go, and all of them: m// becomes m. The two bytes D0 AF
  // are escaped one by one.
  const Case cases[] = {
      {"https://e.x/m.json", "pack-1.2_x~", "remote:https://e.x/m.json#pack-1.2_x~"},
      {"https://e.x/m//", "a b", "remote:https://e.x/m#a%20b"},
      {"https://e.x/", "\xD0\xAF", "remote:https://e.x#%D0%AF"},
      {"https://e.x/", "a/b#c", "remote:https://e.x#a%2Fb%23c"},
  };
  for (const auto& c : cases) EXPECT_EQ(remote_instance_handle(c.url, c.id), c.handle);
}

TEST(DescriptorTest, WrittenFormHasAllFourMembers) {
  LocalInstance inst;
  inst.handle = InstanceHandle("remote:https://e.x/m.json#a");
  inst.id = "a";
  inst.state = LocalInstanceState::PendingRemote;
  inst.source = RemoteSource{*Url::parse("https://e.x/m.json"), "a"};
  // Compared as a whole, so the order of members, the two-space indent and the null for an unset
  // sha1 are all part of the format.
  EXPECT_EQ(write_instance_descriptor(inst),
            "{\n"
            "  \"handle\": \"remote:https://e.x/m.json#a\",\n"
            "  \"state\": \"pending_remote\",\n"
            "  \"source\": {\n"
            "    \"manifest_url\": \"https://e.x/m.json\",\n"
            "    \"id_in_manifest\": \"a\"\n"
            "  },\n"
            "  \"last_synced_sha1\": null\n"
            "}");
  inst.source.reset();
  inst.state = LocalInstanceState::Installed;
  inst.last_synced_sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  auto back = parse_instance_descriptor(write_instance_descriptor(inst));
  ASSERT_TRUE(back);
  // The id is not in the text, so it is filled in by hand before comparing.
  back->id = "a";
  EXPECT_EQ(*back, inst);
}

TEST(DescriptorTest, ReaderRules) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  // Only handle is required, and unknown members are passed over. A source that is present must be
  // complete and its URL absolute; repeated members and text after the object are refused.
  const Case cases[] = {
      {R"({"handle":"h"})", true},
      {R"({"handle":"h","extra":[1]})", true},
      {R"({"handle":"h","state":"installed","source":null,"last_synced_sha1":null})", true},
      {R"({})", false},
      {R"({"handle":"h","state":"broken"})", false},
      {R"({"handle":"h","source":{"manifest_url":"https://e.x/"}})", false},
      {R"({"handle":"h","source":{"manifest_url":"relative","id_in_manifest":"a"}})", false},
      {R"({"handle":"h","handle":"g"})", false},
      {R"({"handle":"h"} x)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_instance_descriptor(c.text).has_value(), c.ok) << c.text;
  }
}

class StorageTest : public ::testing::Test {
 protected:
  fs::path data() const { return dir_.path(); }
  fs::path desc(std::string_view id) const {
    return local_instance_file_path(instance_dir(data(), id));
  }
  TempDir dir_;
};

TEST_F(StorageTest, EmptyOrMissingDirectoryLoadsNothing) {
  auto loaded = block_on(load_instance_storage(data()));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->instances.empty());
  EXPECT_TRUE(loaded->recovered_ids.empty());
  EXPECT_TRUE(fs::is_directory(instances_dir(data())));
}

TEST_F(StorageTest, SkipsDirectoriesWithoutDescriptorAndPlainFiles) {
  fs::create_directories(instance_dir(data(), "a"));
  write_text(instances_dir(data()) / "file", "x");
  testing::LogCapture logs;
  auto loaded = block_on(load_instance_storage(data()));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->instances.empty());
  EXPECT_TRUE(logs.records().empty());
  // An iterator on an empty directory equals the end iterator: the load wrote nothing into a.
  EXPECT_EQ(fs::directory_iterator(instance_dir(data(), "a")), fs::directory_iterator());
}

// Enough instances to be read on several threads, with directories that
// have no descriptor, a linked instance directory and a link to a file.
TEST_F(StorageTest, ManyInstancesLoadWithTheirOwnDescriptors) {
  // std::set keeps the ids in the same byte order the loaded list must have.
  std::set<std::string> expected;
  // Every seventh id, 43 of the 300, gets a directory only; 257 get a descriptor. With the linked
  // directory that makes 301 to read, and 301 / 64 asks for 4 threads.
  for (int i = 0; i < 300; ++i) {
    auto id = fmt::format("i{:03}", i);
    if (i % 7 == 0) {
      fs::create_directories(instance_dir(data(), id));
      continue;
    }
    write_text(desc(id), fmt::format(R"({{"handle":"local:{}"}})", id));
    expected.insert(id);
  }
  TempDir outside;
  write_text(local_instance_file_path(outside.path()), R"({"handle":"local:linked"})");
  // The target lies outside the data directory; the id must still be the link's name.
  fs::create_directory_symlink(outside.path(), instance_dir(data(), "linked"));
  expected.insert("linked");
  write_text(outside / "plain", "x");
  fs::create_symlink(outside / "plain", instance_dir(data(), "to-file"));

  testing::LogCapture logs;
  auto loaded = block_on(load_instance_storage(data()));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->recovered_ids.empty());
  EXPECT_TRUE(logs.records().empty());
  std::vector<std::string> ids;
  for (const auto& rec : loaded->instances) {
    // Each handle names its directory, so text stored under the wrong index would show here.
    EXPECT_EQ(rec.handle.text(), "local:" + rec.id);
    ids.push_back(rec.id);
  }
  EXPECT_EQ(ids, std::vector<std::string>(expected.begin(), expected.end()));
}

TEST_F(StorageTest, RebuildsBadDescriptorsAndRenewsRepeatedHandles) {
  // b and c share a handle, a has none and so cannot be parsed, and B is there for the sort order.
  write_text(desc("b"), R"({"handle":"local:x","state":"pending_remote"})");
  write_text(desc("c"), R"({"handle":"local:x","last_synced_sha1":"abc"})");
  write_text(desc("a"), R"({"state":"installed"})");
  write_text(desc("B"), R"({"handle":"local:y"})");
  testing::LogCapture logs;
  auto loaded = block_on(load_instance_storage(data()));
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->instances.size(), 4u);
  // Byte order: upper case first.
  EXPECT_EQ(loaded->instances[0].id, "B");
  EXPECT_EQ(loaded->instances[1].id, "a");
  EXPECT_TRUE(loaded->instances[1].handle.text().starts_with("recovered:"));
  EXPECT_EQ(loaded->instances[1].state, LocalInstanceState::Installed);
  EXPECT_EQ(corrupt_copies(instance_dir(data(), "a")), 1);
  // One of b and c keeps the handle; the other is renewed with its data kept.
  int renewed = 0;
  // Which of the two is listed first depends on the file system, so the test counts renewals
  // instead of naming one.
  for (const auto& i : loaded->instances) {
    if (i.id == "b" || i.id == "c") renewed += i.handle.text().starts_with("recovered:");
    if (i.id == "c") {
      EXPECT_EQ(i.last_synced_sha1, "abc");
    }
  }
  EXPECT_EQ(renewed, 1);
  // These are a, which was rebuilt, and whichever of b and c was renewed.
  EXPECT_EQ(loaded->recovered_ids.size(), 2u);
  EXPECT_TRUE(logs.contains("Failed to load instance descriptor "));
  EXPECT_TRUE(logs.contains("reuses handle local:x already loaded from"));
  // Reloading finds everything in order now.
  auto again = block_on(load_instance_storage(data()));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->recovered_ids.empty());
}

TEST_F(StorageTest, UnwritableReplacementFailsTheLoad) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes through permissions";
  write_text(desc("a"), "{");
  // The directory can be read but takes no new entries, so moving the bad file aside fails, which
  // is only logged, and storing the replacement then fails the load.
  fs::permissions(instance_dir(data(), "a"), fs::perms::owner_read | fs::perms::owner_exec);
  auto loaded = block_on(load_instance_storage(data()));
  // An ASSERT that fails returns at once, so the permissions are put back first; otherwise the
  // temporary directory could not be cleared.
  fs::permissions(instance_dir(data(), "a"), fs::perms::owner_all);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().is<InstanceStorageError::WriteDescriptor>());
}

TEST_F(StorageTest, AddSavesThenKeepsTheListSorted) {
  LocalInstanceStorage storage{data(), {}};
  for (std::string id : {"zeta", "alpha"}) {
    LocalInstance i;
    i.handle = new_instance_handle("local");
    i.id = id;
    ASSERT_TRUE(block_on(add_local_instance(storage, i)));
  }
  ASSERT_EQ(storage.instances.size(), 2u);
  EXPECT_EQ(storage.instances[0].id, "alpha");
  EXPECT_TRUE(fs::exists(desc("zeta")));
  auto loaded = block_on(load_instance_storage(data()));
  ASSERT_TRUE(loaded);
  // Equality covers the id as well, which the load took from the directory names.
  EXPECT_EQ(loaded->instances, storage.instances);
}

}  // namespace
}  // namespace korvel
