/*
 * Checks the page's state rules by calling the free functions directly on a page built by a
 * fixture, with no real window. A test sets page fields and builds a card list by hand, calls the
 * function under test, then reads the page fields, a recording window or the host's change
 * counter. Several tests call the same function repeatedly on one page, so each step starts from
 * the record the step before left behind, and the order of the steps matters.
 */
#include "frontend/page_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using testing::make_card;
using testing::PageFixture;
using Kind = InstanceStatusKind;

class PageStateTest : public ::testing::Test {
 protected:
  // The language is shared by the whole process, and this runs even after a failed assertion, so a
  // test that switched it cannot leak Russian into the next one.
  void TearDown() override { set_ui_language(UiLanguage::English); }
  PageFixture f;
};

// Gathers the texts so that one comparison covers all ten inputs. The expected lists below must
// keep this order.
std::vector<std::string> placeholders(const InstancesPage& p) {
  return {p.manifest_url_input.placeholder,
          p.offline_nickname_input.placeholder,
          p.telegram_base_url_input.placeholder,
          p.elyby_client_id_input.placeholder,
          p.elyby_client_secret_input.placeholder,
          p.elyby_launcher_name_input.placeholder,
          p.memory_input.placeholder,
          p.jvm_options_input.placeholder,
          p.java_path_input.placeholder,
          p.instance_name_input.placeholder};
}

TEST_F(PageStateTest, ConstructionChoosesPlaceholdersOnceByTheLanguage) {
  // The language has to be set before the page is built, because the placeholders are taken at
  // construction.
  set_ui_language(UiLanguage::Russian);
  auto [tx, rx] = make_channel<BackendCommand>();
  InstancesPage ru = make_instances_page(make_frontend_handles("/data", tx));
  set_ui_language(UiLanguage::English);
  InstancesPage en = make_instances_page(make_frontend_handles("/data", tx));
  const char* url = "https://example.com/data/instance_manifest.json";
  EXPECT_EQ(placeholders(ru), (std::vector<std::string>{
                                  url, "Офлайн-ник", "Базовый URL авторизации Telegram",
                                  "Client ID", "Client secret", "Имя лаунчера", "Память (МиБ)",
                                  "Дополнительные опции JVM", "(автоопределение)", "Мой инстанс"}));
  EXPECT_EQ(placeholders(en),
            (std::vector<std::string>{url, "Offline nickname", "Telegram auth base URL",
                                      "Client ID", "Client secret", "Launcher name", "Memory MiB",
                                      "Extra JVM options", "(auto-detect)", "My Instance"}));
  // The language of the moment stays with the page built in it.
  EXPECT_EQ(ru.offline_nickname_input.placeholder, "Офлайн-ник");

  // Only the secret is masked; nothing typed, nothing open, nothing sent.
  EXPECT_TRUE(en.elyby_client_secret_input.masked);
  EXPECT_FALSE(en.elyby_client_id_input.masked);
  EXPECT_FALSE(en.manifest_url_input.masked);
  EXPECT_EQ(en.instance_name_input.text, "");
  EXPECT_FALSE(en.details_instance_id || en.global_settings_open || en.accounts_open ||
               en.backend_settings_open || en.advanced_accounts_open || en.create_local_open ||
               en.delete_all_armed);
  EXPECT_EQ(en.create_local_loader, LoaderKind::Vanilla);
  // Both pages got handles holding the sender of this channel, so an empty receiver shows that
  // neither construction sent a command.
  EXPECT_FALSE(rx.try_receive().value);
}

// The instance list changes: the input follows a new instance or a new
// configured path, and keeps what was typed otherwise.
TEST_F(PageStateTest, JavaInputFollowsTheInstanceList) {
  InstanceCard a = make_card("a");
  a.java_path = share_text("/java/a");
  InstanceCard b = make_card("b");
  InstancesPage& page = f.page();
  std::vector<InstanceCard> cards{a, b};

  // No details open, nothing recorded: nothing to do.
  page.java_path_input.text = "typed";
  // No details shown and no instance recorded count as equal, so the refill is skipped.
  sync_java_input_with_instances(page, cards);
  EXPECT_EQ(page.java_path_input.text, "typed");

  page.details_instance_id = "a";
  // The shown instance goes from none to "a", which refills the input and records both the id and
  // the path it was filled from.
  sync_java_input_with_instances(page, cards);
  EXPECT_EQ(page.java_path_input.text, "/java/a");
  EXPECT_EQ(page.java_input_instance_id, "a");
  EXPECT_EQ(page.java_input_value, "/java/a");

  // The comparison is between the card and the recorded fill, not the text in the input. The
  // record still says "/java/a", so the typed path survives.
  page.java_path_input.text = "/my/java";
  sync_java_input_with_instances(page, cards);
  EXPECT_EQ(page.java_path_input.text, "/my/java");

  // The instance is the same but its path differs from the recorded one, so the new path replaces
  // what was typed.
  cards[0].java_path = share_text("/java/a2");
  sync_java_input_with_instances(page, cards);
  EXPECT_EQ(page.java_path_input.text, "/java/a2");

  // The path removed from the card empties the input.
  cards[0].java_path.reset();
  sync_java_input_with_instances(page, cards);
  EXPECT_EQ(page.java_path_input.text, "");
  EXPECT_EQ(page.java_input_value, std::nullopt);

  // Card "b" has no path and the recorded path is already none, so the id alone tells the two
  // apart. Comparing paths only would leave "typed for a" under the wrong instance.
  page.details_instance_id = "b";
  page.java_path_input.text = "typed for a";
  sync_java_input_with_instances(page, cards);
  EXPECT_EQ(page.java_input_instance_id, "b");
  EXPECT_EQ(page.java_path_input.text, "");

  // The details' instance gone from the list: none, the input emptied.
  page.java_path_input.text = "typed for b";
  // Again only the id differs: a key with no card yields no path, just as "b" did. The id is
  // recorded even though no card has it.
  page.details_instance_id = "gone";
  sync_java_input_with_instances(page, cards);
  EXPECT_EQ(page.java_input_instance_id, "gone");
  EXPECT_EQ(page.java_path_input.text, "");
}

TEST_F(PageStateTest, JavaInputFromAResolvedLookup) {
  InstancesPage& page = f.page();
  JavaResolveCache& java = *f.handles().java;
  page.details_instance_id = "a";
  page.java_input_instance_id = "a";
  // The recorded path differs from both the typed text and the lookup answers, so a fill that
  // touched the record would show up below.
  page.java_input_value = "/configured";
  page.java_path_input.text = "typed";

  // Another instance, or no details: nothing.
  java.apply_resolved("b", share_text("/found/b"));
  fill_java_input_from_resolve(page, java, "b");
  EXPECT_EQ(page.java_path_input.text, "typed");

  // A lookup still pending has no answer yet, and that empties the input just as an answer of
  // nothing does.
  java.mark_pending("a");
  fill_java_input_from_resolve(page, java, "a");
  EXPECT_EQ(page.java_path_input.text, "");

  java.apply_resolved("a", share_text("/found/a"));
  fill_java_input_from_resolve(page, java, "a");
  EXPECT_EQ(page.java_path_input.text, "/found/a");
  // The record of the last fill from a card stays.
  EXPECT_EQ(page.java_input_instance_id, "a");
  EXPECT_EQ(page.java_input_value, "/configured");

  // A finished lookup that found no Java: the null answer clears the typed text.
  java.apply_resolved("a", nullptr);
  page.java_path_input.text = "typed";
  fill_java_input_from_resolve(page, java, "a");
  EXPECT_EQ(page.java_path_input.text, "");

  // The cache still holds an entry for "a", but with no details shown the key matches nothing and
  // the input is left alone.
  page.details_instance_id.reset();
  page.java_path_input.text = "typed";
  fill_java_input_from_resolve(page, java, "a");
  EXPECT_EQ(page.java_path_input.text, "typed");
}

TEST_F(PageStateTest, HidingTheWindowAroundGameRuns) {
  // One call of follow_game_runs: the setting and the cards passed in, then the window calls
  // expected from that call alone and the seen ids expected after it, sorted.
  struct Step {
    bool hide;
    std::vector<std::pair<const char*, Kind>> cards;
    std::vector<std::string> calls;
    std::vector<std::string> seen;
  };
  // The steps of a case share one page, so the ids seen in one step carry over to the next.
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the last case, "b" running behind "a" is not recorded, as the first running card is already
  // seen. Once "b" comes first, it is recorded and minimises again, and the empty list then ends
  // both with a single "activate".
  const Case cases[] = {
      {"first run minimises once, its end brings the window back",
       {{true, {{"a", Kind::Launching}}, {}, {}},
        {true, {{"a", Kind::Running}}, {"minimize"}, {"a"}},
        {true, {{"a", Kind::Running}}, {}, {"a"}},
        {true, {{"a", Kind::Installed}}, {"activate"}, {}}}},
      {"only the first running card counts",
       {{true, {{"a", Kind::Running}, {"b", Kind::Installed}}, {"minimize"}, {"a"}},
        {true, {{"a", Kind::Running}, {"b", Kind::Running}}, {}, {"a"}},
        {true, {{"a", Kind::Message}, {"b", Kind::Running}}, {"minimize", "activate"}, {"b"}}}},
      {"the end is seen with the setting switched off",
       {{true, {{"a", Kind::Running}}, {"minimize"}, {"a"}},
        {false, {{"a", Kind::Running}}, {}, {"a"}},
        {false, {{"a", Kind::Launching}}, {}, {"a"}},
        {false, {}, {"activate"}, {}}}},
      {"switched off, nothing is recorded",
       {{false, {{"a", Kind::Running}}, {}, {}}, {false, {{"a", Kind::Installed}}, {}, {}}}},
      {"launching straight to failed touches nothing",
       {{true, {{"a", Kind::Launching}}, {}, {}}, {true, {{"a", Kind::Failed}}, {}, {}}}},
      {"two ended at once bring the window back once",
       {{true, {{"a", Kind::Running}}, {"minimize"}, {"a"}},
        {true, {{"a", Kind::Running}, {"b", Kind::Running}}, {}, {"a"}},
        {true, {{"b", Kind::Running}, {"a", Kind::Running}}, {"minimize"}, {"a", "b"}},
        {true, {}, {"activate"}, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh page per case starts with no seen ids.
    PageFixture page;
    testing::RecordingWindow window;
    for (const auto& step : c.steps) {
      std::vector<InstanceCard> cards;
      for (auto [key, kind] : step.cards) cards.push_back(make_card(key, kind));
      // Cleared before the call, so the comparison covers this step and not the calls of earlier
      // ones.
      window.calls.clear();
      follow_game_runs(page.page(), cards, step.hide, window);
      EXPECT_EQ(window.calls, step.calls);
      std::vector<std::string> seen(page.page().launched_instance_ids.begin(),
                                    page.page().launched_instance_ids.end());
      // Sorting lets the expected ids be written alphabetically, whatever order the page's
      // container gives.
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, step.seen);
    }
  }
}

TEST_F(PageStateTest, VanishedDetailsAreCleared) {
  InstancesPage& page = f.page();
  std::vector<InstanceCard> cards{make_card("a")};
  page.details_instance_id = "a";
  clear_vanished_details(page, cards);
  EXPECT_EQ(page.details_instance_id, "a");
  // Keys are compared exactly: "A" does not match the card "a", so the details close.
  page.details_instance_id = "A";
  clear_vanished_details(page, cards);
  EXPECT_EQ(page.details_instance_id, std::nullopt);
}

TEST_F(PageStateTest, UpdatesReachOnlyALivePage) {
  int runs = 0;
  // The change first, then the request to draw again.
  update_page(f.ref(), [&](PageHost&) {
    ++runs;
    // The counter is still 0 while the change runs, which proves the redraw is requested after it.
    EXPECT_EQ(f.host->changes, 0);
  });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(f.host->changes, 1);
  // The weak reference is taken while the host lives; once the host is reset it can no longer be
  // locked, so the change must not run.
  PageRef gone = f.ref();
  f.host.reset();
  update_page(gone, [&](PageHost&) { ++runs; });
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace korvel
