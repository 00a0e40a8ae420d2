/*
 * Runs build_content_rules over small rule sets against a real source tree in a temporary
 * directory, then checks single objects, the publishing base and the path order by themselves.
 * Each case boils the result down to short text, either one summary per rule or the error message
 * alone, and compares that and the warnings with the table. Successful cases also walk the copy
 * tasks alongside the objects, so order, URL, size and target path are all tied together. The game
 * directory under "/data" is only named in tasks, not created.
 */
#include "generate/include_objects.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps sizes equal to the text length on every platform. The stream is a temporary
// that closes at the end of the statement, so the bytes are written out before the caller goes on.
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The object starts unset, because build_content_rules refuses a rule that already carries one.
ContentRule file_rule(std::string path, bool overwrite = false) {
  return ContentRule{std::move(path), ApplyOn::Update, std::nullopt,
                     FileRule{std::nullopt, overwrite}};
}
ContentRule dir_rule(std::string path, bool overwrite = false) {
  DirectoryRule dir;
  dir.overwrite = overwrite;
  return ContentRule{std::move(path), ApplyOn::Update, std::nullopt, dir};
}
ContentRule config_rule(std::string path) {
  return ContentRule{std::move(path), ApplyOn::Update, std::nullopt, ConfigOptionsRule{}};
}

// "path" for a config rule, "path=" then the object paths (sorted) for
// the others.
std::string summary(const ContentRule& rule) {
  // Paths are sorted so that the expected text doesn't depend on the order in which the directory
  // was listed.
  std::vector<std::string> paths;
  if (const auto* f = std::get_if<FileRule>(&rule.kind)) {
    // A file rule left without its object shows up as a readable mismatch instead of a read
    // through an empty optional.
    if (!f->object) return rule.path + "=<unset>";
    paths.push_back(f->object->path);
  } else if (const auto* d = std::get_if<DirectoryRule>(&rule.kind)) {
    for (const auto& o : d->objects) paths.push_back(o.path);
  } else {
    return rule.path;
  }
  std::sort(paths.begin(), paths.end());
  std::string out = rule.path + "=";
  for (size_t i = 0; i < paths.size(); ++i) out += (i ? "," : "") + paths[i];
  return out;
}

// Each file holds "bytes of " and its own path, so its size follows from the path: 9 + 13 = 22
// bytes for "config/a.json". The loop in the test below relies on this.
struct Source {
  Source() {
    for (std::string_view rel : {"options.txt", "a", "b", "c", "config/a.json", "config/b.toml",
                                 "config/sub/x.cfg", "mods/m.jar", "mods/extra/e.txt"}) {
      write(root / rel, std::string("bytes of ") + std::string(rel));
    }
  }
  // Members are initialized before the constructor body runs, so the directory exists when the
  // files are written.
  testing::TempDir root;
  GenerateLocation location{"/data", "instances/pack"};
};

// The rules are mostly given in the wrong order on purpose, and the expected output shows the
// processing order. Warnings follow it too: "options.txt" is handled before "nothing" because "o"
// sorts after "n" and the order is descending.
TEST(ContentRulesTest, Cases) {
  const struct {
    std::string name;
    std::vector<ContentRule> rules;
    std::vector<std::string> out;  // summaries in order, or the error text alone
    // The default lets cases without warnings leave this out, and they then expect that none were
    // logged.
    std::vector<std::string> warnings = {};
  } cases[] = {
      {"a file rule before its directory, both overwrite false",
       {dir_rule("config"), file_rule("config/a.json")},
       {"config/a.json=config/a.json", "config=config/b.toml,config/sub/x.cfg"}},
      {"a file rule false, its directory true: the file is in both",
       {dir_rule("config", true), file_rule("config/a.json")},
       {"config/a.json=config/a.json", "config=config/a.json,config/b.toml,config/sub/x.cfg"}},
      {"a config rule claims into the true set only",
       {config_rule("config/b.toml"), dir_rule("config", true)},
       {"config/b.toml", "config=config/a.json,config/sub/x.cfg"}},
      {"a config rule leaves an overwrite-false directory whole",
       {config_rule("config/b.toml"), dir_rule("config")},
       {"config/b.toml", "config=config/a.json,config/b.toml,config/sub/x.cfg"}},
      {"nested directory rules",
       {dir_rule("config"), dir_rule("config/sub")},
       {"config/sub=config/sub/x.cfg", "config=config/a.json,config/b.toml"}},
      {"mods dropped, mods/extra kept",
       {dir_rule("mods"), dir_rule("mods/extra")},
       {"mods/extra=mods/extra/e.txt"},
       {"Skipping mods directory content rule, mods are now managed separately"}},
      {"a missing directory and a file named by a directory rule",
       {dir_rule("nothing"), dir_rule("options.txt")},
       {"options.txt=", "nothing="},
       {"No objects found for rule: options.txt", "No objects found for rule: nothing"}},
      // Published as written, such a path would be refused by every install.
      {"a \".\" piece",
       {dir_rule("./config//sub/")},
       {"failed while collecting include objects: include path cannot be published: unsafe path "
        "\"./config//sub/\": current directory component"}},
      {"a repeated \"/\"",
       {file_rule("config//a.json")},
       {"failed while collecting include objects: include path cannot be published: unsafe path "
        "\"config//a.json\": empty path component"}},
      {"a trailing \"/\"",
       {dir_rule("config/sub/")},
       {"failed while collecting include objects: include path cannot be published: unsafe path "
        "\"config/sub/\": empty path component"}},
      {"sorted, not in input order",
       {file_rule("a"), file_rule("c"), file_rule("b")},
       {"c=c", "b=b", "a=a"}},
      {"a missing file",
       {file_rule("options.txt"), file_rule("missing.txt")},
       {"failed while collecting include objects: include file not found: missing.txt"}},
      {"a file rule naming a directory",
       {file_rule("config")},
       {"failed while collecting include objects: file include points to a directory: config"}},
      {"a parent piece",
       {file_rule("../outside.txt")},
       {"failed while collecting include objects: failed to convert include path to relative "
        "path: path contains non-relative component"}},
      {"an absolute directory rule",
       {dir_rule("/etc")},
       {"failed while collecting include objects: failed to convert include path to relative "
        "path: path contains non-relative component"}},
      {"objects already set",
       {[] {
         auto r = dir_rule("config");
         // Even one blank object counts as set.
         std::get<DirectoryRule>(r.kind).objects.push_back(Object{});
         return r;
       }()},
       {"objects must be unset in include rules"}},
      {"no rules", {}, {}},
  };
  // The source tree, log capture and copy list are made anew for each case, so files, warnings and
  // tasks can't leak from one to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Source src;
    testing::LogCapture logs;
    std::vector<CopyTask> copies;
    auto out = block_on(build_content_rules(c.rules, src.root.path(),
                                            *Url::parse("https://h/packs/"), src.location, copies));
    std::vector<std::string> got;
    if (out) {
      for (const auto& rule : *out) got.push_back(summary(rule));
    } else {
      got.push_back(out.error().display());
    }
    EXPECT_EQ(got, c.out);
    EXPECT_EQ(logs.messages("generate::instance"), c.warnings);
    // Copies are not compared after an error, since rules handled before the failure may have
    // queued some. In the missing file case "options.txt" comes first and has already added its
    // task.
    if (!out) continue;
    // One copy per object, from below the source to below the game directory.
    size_t objects = 0;
    // Walks rules and objects in output order while `objects` counts through the copies, so the
    // tasks must have been queued in that same order.
    for (const auto& rule : *out) {
      std::vector<Object> list;
      // The object can be read without a test here: on success each file rule has had its object
      // filled in.
      if (const auto* f = std::get_if<FileRule>(&rule.kind)) list.push_back(*f->object);
      if (const auto* d = std::get_if<DirectoryRule>(&rule.kind)) list = d->objects;
      for (const auto& o : list) {
        const CopyTask want{src.root / o.path, fs::path("/data/instances/pack/minecraft") / o.path};
        // at() throws when there are too few copies, where plain indexing would read past the end.
        EXPECT_EQ(copies.at(objects++), want);
        EXPECT_EQ(o.url.as_str(), "https://h/packs/instances/pack/minecraft/" + o.path);
        EXPECT_EQ(o.size, std::string("bytes of ").size() + o.path.size());
      }
    }
    // Catches surplus tasks. Config options rules and empty directory rules add nothing to either
    // count.
    EXPECT_EQ(copies.size(), objects);
  }
}

TEST(IncludeFileObjectTest, ObjectAndUrl) {
  testing::TempDir root;
  // An empty file is allowed and gives size 0 with the SHA-1 of no bytes, which is the fixed value
  // expected below.
  write(root / "config/empty.cfg", "");
  const struct {
    std::string base;
    std::string url;
  } bases[] = {
      {"http://h/packs/", "http://h/packs/instances/pack/minecraft/config/empty.cfg"},
      // Without the trailing "/", the last segment is replaced.
      {"http://h/packs", "http://h/instances/pack/minecraft/config/empty.cfg"},
      {"http://h/", "http://h/instances/pack/minecraft/config/empty.cfg"},
  };
  for (const auto& b : bases) {
    SCOPED_TRACE(b.base);
    auto object = block_on(include_file_object(root.path(), "config/empty.cfg", *Url::parse(b.base),
                                               "instances/pack"));
    ASSERT_TRUE(object) << object.error().display();
    EXPECT_EQ(object->url.as_str(), b.url);
    EXPECT_EQ(object->path, "config/empty.cfg");
    EXPECT_EQ(object->size, 0u);
    EXPECT_EQ(object->sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  }
}

TEST(IncludeFileObjectTest, PublishBase) {
  EXPECT_TRUE(check_publish_base_url(*Url::parse("https://h/x")));
  EXPECT_TRUE(check_publish_base_url(*Url::parse("http://127.0.0.1:8/")));
  // All of these parse as URLs, so the refusal comes from the scheme check and not from the
  // parser.
  for (std::string_view bad : {"ftp://h/", "file:///srv/pack/", "mailto:a@b"}) {
    auto r = check_publish_base_url(*Url::parse(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display(),
              "failed to build include object URL: URL scheme is not http or https");
  }
}

TEST(ContentRulePathOrderTest, ComponentWise) {
  // Descending order puts options.txt, then config/a.json, then config.
  EXPECT_TRUE(content_rule_path_less("config", "config/a.json"));
  // The first component decides, "config" before "options.txt", although the left path has more
  // components.
  EXPECT_TRUE(content_rule_path_less("config/a.json", "options.txt"));
  // The second components differ here, and "." ranks below "..".
  EXPECT_TRUE(content_rule_path_less("a/./b", "a/../b"));
  // A ".." ranks below any ordinary name.
  EXPECT_TRUE(content_rule_path_less("a/../b", "a/b"));
  // By components, not bytes: "a-b" sorts after "a" + "/b".
  EXPECT_TRUE(content_rule_path_less("a/b", "a-b"));
  // A path must not be less than itself, or the comparison would be invalid for std::stable_sort.
  EXPECT_FALSE(content_rule_path_less("x", "x"));
}

}  // namespace
}  // namespace korvel
