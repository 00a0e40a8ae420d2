#include "frontend/version_list.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

std::vector<SharedText> shared(std::initializer_list<const char*> texts) {
  std::vector<SharedText> out;
  for (const char* t : texts) out.push_back(share_text(t));
  return out;
}

std::vector<std::string> texts(const std::vector<SharedText>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(*i);
  return out;
}

TEST(VersionListTest, SearchKeepsTheItemsBeginningWithTheTrimmedLowerCasedText) {
  VersionList list;
  list.set_items(shared({"23w14a", "1.20.4", "1.20", "1.2", "1.20.1", "Beta 1.7", "1.19.4",
                         "neoforge-20.4.1", "ÉCLAIR-1"}));
  struct Case {
    const char* search;
    std::vector<std::string> matches;
  };
  const Case cases[] = {
      {" 1.20 ", {"1.20.4", "1.20", "1.20.1"}},
      {"\t1.20\u3000", {"1.20.4", "1.20", "1.20.1"}},
      {"1.2", {"1.20.4", "1.20", "1.2", "1.20.1"}},
      {"beta", {"Beta 1.7"}},
      {"BETA 1", {"Beta 1.7"}},
      {"NeoForge", {"neoforge-20.4.1"}},
      {"éclair", {"ÉCLAIR-1"}},
      // A prefix, not a part anywhere in the text.
      {"20", {}},
      {"w14", {}},
      {"", texts(list.items)},
      {"   ", texts(list.items)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    list.search(c.search);
    EXPECT_EQ(texts(list.matches), c.matches);
  }
}

TEST(VersionListTest, ANewListIsShownWholeWhateverTheSearch) {
  VersionList list;
  list.set_items(shared({"1.21", "1.20.4"}));
  list.search("1.21");
  ASSERT_EQ(texts(list.matches), (std::vector<std::string>{"1.21"}));
  list.set_items(shared({"0.16.0", "0.15.11"}));
  EXPECT_EQ(texts(list.items), (std::vector<std::string>{"0.16.0", "0.15.11"}));
  EXPECT_EQ(texts(list.matches), texts(list.items));
  // The item texts are shared, not copied.
  EXPECT_EQ(list.matches[0].get(), list.items[0].get());
}

}  // namespace
}  // namespace korvel
