/*
 * Checks how Library and Download values are read from JSON and written back. Accepted documents
 * go through library_ok and write, which the tests chain to compare a value with its own text;
 * refused ones sit in a table of inputs and error messages. Together they pin down which members
 * may be absent, null or repeated.
 */
#include "instance/library.hpp"

#include <gtest/gtest.h>

#include "testing/reader_cases.hpp"

namespace korvel {
namespace {

// A failed read is recorded with the input and the reader's error but does not stop the test: the
// caller gets a default Library and its later checks run on that.
Library library_ok(std::string_view text) {
  auto lib = json_read<Library>(text);
  EXPECT_TRUE(lib) << text << ": " << (lib ? "" : lib.error().display());
  return lib ? *lib : Library{};
}

std::string write(const Library& lib) {
  std::string out;
  ser_library(out, lib);
  return out;
}

TEST(DownloadJson, EmptyUrlStandsForTheEmptyDownloadUrl) {
  for (const char* url : {"", "launcher-empty://download"}) {
    // Both inputs must end up as EMPTY_DOWNLOAD_URL and give the same output, in which the path
    // that was read does not appear.
    auto d = json_read<Download>(std::string(R"({"sha1":"","url":")") + url +
                                 R"(","size":0,"path":"a/b.jar"})");
    ASSERT_TRUE(d) << url;
    EXPECT_EQ(d->url.as_str(), EMPTY_DOWNLOAD_URL);
    std::string out;
    ser_download(out, *d);
    EXPECT_EQ(out, R"({"sha1":"","url":"","size":0})");
  }
}

TEST(LibraryJson, ReadErrors) {
  // A declared member may not come twice, even when the first was null, and an artifact must have
  // its sha1 and url. The array form is counted: six elements are refused because Library has
  // seven.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name":"a:b:c","downloads":{"artifact":{"sha1":"s","size":1}}})", "missing field `url`"},
      {R"({"name":"a:b:c","downloads":{"artifact":{"sha1":"s","url":null,"size":1}}})",
       "invalid type: null, expected a string representing an URL"},
      {R"({"name":"a:b:c","downloads":{"artifact":{"url":"https://e.com/a","size":1}}})",
       "missing field `sha1`"},
      {R"({"name":"a:b:c","downloads":{"artifact":{"sha1":"s","url":"no scheme","size":1}}})",
       "relative URL without a base"},
      {R"({"name":"a:b:c","url":""})", "relative URL without a base: \"\""},
      {R"({"name":"a:b:c","url":5})",
       "invalid type: integer `5`, expected a string representing an URL"},
      {R"({"name":"a:b:c","size":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"name":"a:b:c","size":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"name":"a:b:c","name":"d:e:f"})", "duplicate field `name`"},
      {R"({"name":"a:b:c","natives":{"windows":1}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"name":"a:b:c","natives":null,"natives":{}})", "duplicate field `natives`"},
      {R"({"name":"a:b:c","downloads":{"classifiers":[]}})",
       "invalid type: sequence, expected a map"},
      {R"(["a:b:c",null,null,null,null,null])",
       "invalid length 6, expected struct Library with 7 elements"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"(5)", "invalid type: integer `5`, expected struct Library"},
  };
  testing::expect_reader_errors(cases, json_read<Library>);
}

TEST(LibraryJson, NameOnlyWritesNullForEveryOtherField) {
  auto lib = library_ok(R"({"name":"a:b:c","url":null})");
  EXPECT_EQ(
      write(lib),
      R"({"name":"a:b:c","downloads":null,"rules":null,"url":null,"sha1":null,"size":null,"natives":null})");
  // An empty object is kept apart from null: downloads becomes an object with two null members and
  // natives stays {}.
  auto empty_downloads = library_ok(R"({"name":"a:b:c","downloads":{},"natives":{}})");
  EXPECT_EQ(write(empty_downloads),
            R"({"name":"a:b:c","downloads":{"artifact":null,"classifiers":null},"rules":null,)"
            R"("url":null,"sha1":null,"size":null,"natives":{}})");
}

TEST(LibraryJson, ValuesAndRoundTrip) {
  // The size is 2^64 - 1, the largest u64. Repeated map keys are accepted and the later one wins,
  // so windows gives natives-windows and n gives sha1 2.
  auto lib = library_ok(
      R"({"name":"a:b:c","url":"HTTPS://Maven.Example.COM/repo/","sha1":"","size":18446744073709551615,)"
      R"("natives":{"windows":"x","windows":"natives-windows"},)"
      R"("downloads":{"classifiers":{"n":{"sha1":"1","url":"https://e.com/1","size":1},)"
      R"("n":{"sha1":"2","url":"https://e.com/2","size":2}}}})");
  EXPECT_EQ(lib.url->as_str(), "https://maven.example.com/repo/");
  EXPECT_EQ(lib.size, 18446744073709551615u);
  EXPECT_EQ(lib.natives->at("windows"), "natives-windows");
  EXPECT_EQ(lib.downloads->classifiers->at("n").sha1, "2");
  EXPECT_EQ(library_ok(write(lib)), lib);

  // Array elements are taken by position, in the order the members are written: the fifth is sha1,
  // the sixth size. A size of 0 is a value, not an absent one.
  auto arr = library_ok(R"(["a:b:c",null,[{"action":"allow"}],null,"s",0,null])");
  EXPECT_EQ(arr.sha1, "s");
  EXPECT_EQ(arr.size, 0u);
  EXPECT_EQ(arr.rules->size(), 1u);
}

}  // namespace
}  // namespace korvel
