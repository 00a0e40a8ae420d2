// The entities the event pump updates announce a change only when what
// they hold changed: every view that follows one draws again on each
// announcement.

#include <gtest/gtest.h>

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/entity/account_entries.hpp"
#include "frontend/entity/auth_session.hpp"
#include "frontend/entity/backend_list.hpp"
#include "frontend/entity/instance_entries.hpp"
#include "frontend/entity/java_resolve_cache.hpp"
#include "frontend/entity/launcher_settings_entries.hpp"
#include "testing/frontend/instance_cards.hpp"

namespace korvel {
namespace {

using testing::task;

// Each call allocates a new vector, so two snapshots with the same `done` are equal in value but
// not in address. The step with an equal snapshot depends on that.
TaskSnapshot snapshot(uint64_t done) {
  return std::make_shared<const std::vector<TaskEntry>>(
      std::vector<TaskEntry>{task(1, "Downloading", done, 10)});
}

// Counts only what `second` announces, because the signal is connected after `first` has run. The
// connection has no context object and lives as long as the entity, while `n` ends here, so the
// entity must not emit again after the return; the callers below let it go at once.
template <class Entity, class Signal>
int count_second(Entity& entity, Signal signal, const std::function<void()>& first,
                 const std::function<void()>& second) {
  first();
  int n = 0;
  QObject::connect(&entity, signal, [&n] { ++n; });
  second();
  return n;
}

// Every step starts from a fresh entity, brings it to a first state and counts the announcements
// of one further update.
TEST(EntitiesTest, AnUpdateHoldingWhatIsHeldAnnouncesNothing) {
  // The card has to be installing: `set_tasks` refuses a card that is neither installing nor
  // launching, and the snapshot steps would then count nothing.
  const InstanceCard card = testing::installing_card("a", {task(1, "Downloading", 1, 10)});
  // Each varied value below differs from its original in a single field, so that field alone must
  // make the comparison fail.
  InstanceCard renamed = card;
  renamed.display_name = share_text("Renamed");
  BackendRow backend;
  backend.url = *Url::parse("https://packs.example/m.json");
  BackendRow loading = backend;
  loading.status = CatalogStatus::Loading;
  AccountRow account;
  account.name = "Steve";
  AccountRow other = account;
  other.name = "Alex";

  struct Step {
    const char* name;
    std::function<int()> run;
    int announced;
  };
  auto cards = [&](const InstanceCard& first, const InstanceCard& second) {
    InstanceEntries e;
    return count_second(
        e, &InstanceEntries::changed, [&] { e.replace(share_list<InstanceCard>({first})); },
        [&] { e.replace(share_list<InstanceCard>({second})); });
  };
  // The card comes with 1 done and `first` raises it to 2, so a second snapshot of 2 repeats what
  // is held and one of 3 is new. Only `changed` is counted here, not the `tasksChanged` emitted
  // before it.
  auto tasks = [&](TaskSnapshot second) {
    InstanceEntries e;
    return count_second(
        e, &InstanceEntries::changed,
        [&] {
          e.replace(share_list<InstanceCard>({card}));
          e.set_tasks("a", snapshot(2));
        },
        [&] { e.set_tasks("a", std::move(second)); });
  };
  auto backends = [&](const BackendRow& second) {
    BackendList e;
    return count_second(
        e, &BackendList::changed, [&] { e.replace(share_list<BackendRow>({backend})); },
        [&] { e.replace(share_list<BackendRow>({second})); });
  };
  auto accounts = [&](const AccountRow& second) {
    AccountEntries e;
    return count_second(
        e, &AccountEntries::changed, [&] { e.replace(share_list<AccountRow>({account})); },
        [&] { e.replace(share_list<AccountRow>({second})); });
  };
  // Without a first publication the entity already holds the default value but has not announced
  // it, so publishing that default still counts 1. After a first publication the same value counts
  // 0.
  auto settings = [&](bool first_published, LauncherSettingsValue second) {
    LauncherSettingsEntries e;
    return count_second(
        e, &LauncherSettingsEntries::changed,
        [&] {
          if (first_published) e.replace({});
        },
        [&] { e.replace(std::move(second)); });
  };
  // The target is the same in both calls, so the prompt alone decides. A link with a code is
  // another alternative of the variant, and differs from the plain link even though the address is
  // the same.
  auto prompt = [&](AuthPrompt second) {
    AuthSession e;
    return count_second(
        e, &AuthSession::changed,
        [&] { e.set_prompt(AuthTargetAddAccount{}, AuthPromptLink{"https://login.example/"}); },
        [&] { e.set_prompt(AuthTargetAddAccount{}, std::move(second)); });
  };
  // `mark_pending` announces too, but inside `first`, where it is not counted. It leaves the id
  // pending, so the same path applied again must be announced: the lookup goes from resolving to
  // found.
  auto java = [&](bool pending, SharedText second) {
    JavaResolveCache e;
    return count_second(
        e, &JavaResolveCache::javaResolveChanged,
        [&] {
          e.apply_resolved("a", share_text("/usr/bin/java"));
          if (pending) e.mark_pending("a");
        },
        [&] { e.apply_resolved("a", std::move(second)); });
  };
  const Step steps[] = {
      {"the same cards", [&] { return cards(card, card); }, 0},
      {"a renamed card", [&] { return cards(card, renamed); }, 1},
      {"an equal task snapshot", [&] { return tasks(snapshot(2)); }, 0},
      {"a new task snapshot", [&] { return tasks(snapshot(3)); }, 1},
      {"the same backends", [&] { return backends(backend); }, 0},
      {"a backend loading", [&] { return backends(loading); }, 1},
      {"the same accounts", [&] { return accounts(account); }, 0},
      {"another account", [&] { return accounts(other); }, 1},
      {"the first settings, as the default", [&] { return settings(false, {}); }, 1},
      {"the same settings", [&] { return settings(true, {}); }, 0},
      {"another language", [&] { return settings(true, {.language = "ru"}); }, 1},
      {"the same prompt", [&] { return prompt(AuthPromptLink{"https://login.example/"}); }, 0},
      {"a code for the link",
       [&] {
         return prompt(AuthPromptLinkCode{"https://login.example/", "C"});
       },
       1},
      {"the same Java answer", [&] { return java(false, share_text("/usr/bin/java")); }, 0},
      {"the same answer to a new lookup", [&] { return java(true, share_text("/usr/bin/java")); },
       1},
      {"another Java answer", [&] { return java(false, share_text("/opt/java")); }, 1},
  };
  for (const Step& step : steps) {
    // Adds the step's name to a failure, which would otherwise point at the same line for all of
    // them.
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.run(), step.announced);
  }
}

// A dropped snapshot and an unchanged one both leave the card's
// `tasksChanged` unannounced.
TEST(EntitiesTest, OnlyANewSnapshotAnnouncesItsCard) {
  InstanceEntries e;
  // Card "b" exists but is installed, so its refusal below comes from its status and not from an
  // unknown key.
  e.replace(
      share_list<InstanceCard>({testing::installing_card("a", {task(1, "Downloading", 1, 10)}),
                                testing::make_card("b", InstanceStatusKind::Installed)}));
  std::vector<std::string> keys;
  QObject::connect(&e, &InstanceEntries::tasksChanged,
                   [&keys](const std::string& key) { keys.push_back(key); });
  EXPECT_TRUE(e.set_tasks("a", snapshot(2)));
  // Still true: the result tells that the card takes the snapshot, not that anything changed. The
  // single key expected below comes from the call before.
  EXPECT_TRUE(e.set_tasks("a", snapshot(2)));
  EXPECT_FALSE(e.set_tasks("b", snapshot(2)));
  EXPECT_EQ(keys, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace korvel
