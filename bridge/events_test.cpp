// Equality of the published rows: what a view model compares to tell which
// rows changed. Each table changes one field per case, and covers every
// field; the values are built afresh each time, so equal rows hold equal
// texts behind distinct pointers.

#include "bridge/events.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/record_fields.hpp"
#include "utils/url.hpp"
#include "utils/uuid.hpp"

namespace korvel {
namespace {

// One row of a field table: a label and a function that alters a single field of the value it is
// given.
template <class T>
struct FieldChange {
  // Used only in the failure trace, so it may say more than the field's name, as in "status: a
  // task's label".
  const char* field;
  std::function<void(T&)> change;
};

// `make` gives equal values with fresh shared texts on every call.
template <class T>
void expect_one_field_apart(const std::function<T()>& make,
                            const std::vector<FieldChange<T>>& changes) {
  // A field added to T fails here until the table gets a change for it: OptionalSetState has four
  // fields and needs four entries. ASSERT_EQ leaves the helper at once, so a table of the wrong
  // length is not run.
  ASSERT_EQ(changes.size(), testing::field_count<T>) << "every field needs its change";
  const T base = make();
  // Fails if a shared member is compared with the pointer's own ==, because the two values hold
  // separate allocations.
  EXPECT_TRUE(base == make());
  // The records define only ==, and the language derives != from it.
  EXPECT_FALSE(base != make());
  for (const auto& c : changes) {
    SCOPED_TRACE(c.field);
    // Starts from a new value each time, so changes don't add up and exactly one field differs
    // from base.
    T changed = make();
    c.change(changed);
    // Both orders are tried, since equality must not depend on which side holds the null or the
    // shorter list.
    EXPECT_FALSE(base == changed);
    EXPECT_FALSE(changed == base);
    EXPECT_TRUE(base != changed);
  }
}

// Each call allocates anew, so two calls with the same characters give equal texts at different
// addresses.
SharedText text(const char* s) { return share_text(s); }
// Dereferences the parse result unchecked, so pass only literals that parse.
Url url(const char* s) { return *Url::parse(s); }
// A version 3 UUID is computed from the namespace and the name, so the same name gives the same
// UUID on every call. Random ones would make two fresh values unequal.
Uuid uuid(const char* name) { return Uuid::new_v3(Uuid::kNamespaceDns, name); }

// Filled by position: the id is 3, and 10 of 40 are done. Reordering the fields of TaskEntry would
// change what these numbers mean.
TaskEntry task() {
  return TaskEntry{text("Downloading libraries"),     3,    10,   40,
                   TaskKind::DownloadingInstallFiles, true, false};
}

OptionalSetState optional_set() {
  return OptionalSetState{text("shaders"), text("Shaders"), true, false};
}

// Sets each field except the last four, which keep their null and false defaults; their cases then
// go from empty to set. A changed value here must still differ from the one its case assigns.
InstanceCard card() {
  InstanceCard c;
  c.key = "remote:pack";
  c.display_name = text("Pack");
  c.instance_id = text("pack");
  c.manifest_url = url("https://backend.example/m.json");
  c.status =
      InstanceStatus{InstanceStatusKind::Installing, share_list<TaskEntry>({task()}), nullptr};
  c.required_provider = AuthProviderConfig::telegram("https://auth.example");
  // Has to be set, because its case writes through the optional to rename the account. The
  // override shares the provider and differs in the name alone.
  c.selected_account = AccountRef{uuid("provider"), "Steve"};
  c.account_override = AccountRef{uuid("provider"), "Alex"};
  c.account_note = text("Select an account");
  c.account_name = text("Steve");
  c.account_provider = AuthProviderConfig::telegram("https://auth.example");
  c.jvm_opts = text("-Xss2m");
  c.java_path = text("/opt/java17/bin/java");
  c.java_version = "17";
  c.game_version = text("1.20.1");
  c.loader = text("Forge");
  c.optional_sets = share_list<OptionalSetState>({optional_set()});
  c.default_memory_mb = 4096;
  c.memory_mb = 6144;
  c.installed = true;
  c.orphaned = false;
  c.has_compatible_account = true;
  // Set to false rather than left unset; its case turns it to true. The next field is set to true
  // and its case unsets it, so both kinds of change to an optional flag are covered.
  c.use_native_glfw = false;
  c.launch_after_install = true;
  c.jvm_gc_opts = JvmGcPreset::G1gc;
  return c;
}

// Covers same_value itself, on which the record comparisons rest.
TEST(PublishedRowsTest, SharedTextsCompareByWhatTheyHold) {
  struct Case {
    const char* name;
    SharedText a, b;
    bool equal;
  };
  // Held in a variable so that one row has the very same pointer on both sides, where the result
  // comes from the pointers without reading the text.
  const SharedText one = text("a");
  const Case cases[] = {
      {"both null", nullptr, nullptr, true},
      {"one pointer", one, one, true},
      {"equal texts", text("a"), text("a"), true},
      {"null and a text", nullptr, text("a"), false},
      {"null and an empty text", nullptr, text(""), false},
      {"different texts", text("a"), text("b"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_value(c.a, c.b), c.equal);
    // The swapped call puts the null on the other side, where dereferencing it would crash if only
    // one operand were tested.
    EXPECT_EQ(same_value(c.b, c.a), c.equal);
  }
  // Lists take the same overload as texts: separate vectors are equal when their elements are.
  EXPECT_TRUE(same_value(share_list<std::string>({"a"}), share_list<std::string>({"a"})));
  EXPECT_FALSE(same_value(share_list<std::string>({"a"}), share_list<std::string>({})));
  // An empty list is a value and a default SharedList is null, so they differ, just as null and an
  // empty text do.
  EXPECT_FALSE(same_value(share_list<std::string>({}), SharedList<std::string>()));
}

TEST(PublishedRowsTest, TaskEntriesDifferInEachField) {
  expect_one_field_apart<TaskEntry>(
      task, {
                {"label", [](TaskEntry& t) { t.label = text("Checking Java"); }},
                {"id", [](TaskEntry& t) { t.id = 4; }},
                {"done", [](TaskEntry& t) { t.done = 11; }},
                {"total", [](TaskEntry& t) { t.total = 0; }},
                {"kind", [](TaskEntry& t) { t.kind = TaskKind::CheckingJava; }},
                {"byte_progress", [](TaskEntry& t) { t.byte_progress = false; }},
                {"finished", [](TaskEntry& t) { t.finished = true; }},
            });
}

// Equality takes in all three members whatever the kind says: this Failed status also carries
// tasks, and a change in them still counts.
TEST(PublishedRowsTest, InstanceStatusesDifferInEachField) {
  auto make = [] {
    return InstanceStatus{InstanceStatusKind::Failed, share_list<TaskEntry>({task()}),
                          text("Install failed")};
  };
  expect_one_field_apart<InstanceStatus>(
      make, {
                {"kind", [](InstanceStatus& s) { s.kind = InstanceStatusKind::Message; }},
                {"tasks: one entry's field",
                 [](InstanceStatus& s) {
                   // The new list has the same length and differs only in one entry's done, 12
                   // against 10, so the comparison has to reach inside the entries.
                   TaskEntry t = task();
                   t.done = 12;
                   s.tasks = share_list<TaskEntry>({t});
                 }},
                {"text", [](InstanceStatus& s) { s.text = nullptr; }},
            });
  // A snapshot with one more entry, and none at all.
  auto longer = make();
  // The first entries match, so only the length tells these lists apart.
  longer.tasks = share_list<TaskEntry>({task(), task()});
  EXPECT_FALSE(make() == longer);
  auto without = make();
  without.tasks = nullptr;
  EXPECT_FALSE(make() == without);
}

TEST(PublishedRowsTest, OptionalSetsDifferInEachField) {
  expect_one_field_apart<OptionalSetState>(
      optional_set,
      {
          {"id", [](OptionalSetState& s) { s.id = text("maps"); }},
          {"name", [](OptionalSetState& s) { s.name = text("Shaders (heavy)"); }},
          {"enabled", [](OptionalSetState& s) { s.enabled = false; }},
          {"enabled_by_default", [](OptionalSetState& s) { s.enabled_by_default = true; }},
      });
}

// The row is Failed yet has an instance count of 3, and going to 4 must still make it unequal,
// though the count belongs with Loaded.
TEST(PublishedRowsTest, BackendRowsDifferInEachField) {
  auto make = [] {
    return BackendRow{CatalogStatus::Failed,
                      3,
                      text("HTTP status 500"),
                      url("https://backend.example/m.json"),
                      true,
                      false};
  };
  expect_one_field_apart<BackendRow>(
      make, {
                {"status", [](BackendRow& r) { r.status = CatalogStatus::Offline; }},
                {"instance_count", [](BackendRow& r) { r.instance_count = 4; }},
                {"message", [](BackendRow& r) { r.message = text("HTTP status 502"); }},
                {"url", [](BackendRow& r) { r.url = url("https://other.example/m.json"); }},
                {"configured", [](BackendRow& r) { r.configured = false; }},
                {"in_use", [](BackendRow& r) { r.in_use = true; }},
            });
}

// AccountSummary has a defaulted ==, unlike the other rows here, which list their members by hand.
// The provider case alters only the second argument of ely_by, so equality must look past the kind
// of provider.
TEST(PublishedRowsTest, AccountRowsDifferInEachField) {
  auto make = [] {
    return AccountSummary{uuid("provider"), "Steve", AuthProviderConfig::ely_by("id", "secret"),
                          uuid("Steve"),    "Steve", true};
  };
  expect_one_field_apart<AccountSummary>(
      make, {
                {"provider_id", [](AccountSummary& a) { a.provider_id = uuid("other"); }},
                {"name", [](AccountSummary& a) { a.name = "Alex"; }},
                {"provider",
                 [](AccountSummary& a) { a.provider = AuthProviderConfig::ely_by("id", "other"); }},
                {"user_uuid", [](AccountSummary& a) { a.user_uuid = uuid("Alex"); }},
                {"username", [](AccountSummary& a) { a.username = "Alex"; }},
                {"is_first", [](AccountSummary& a) { a.is_first = false; }},
            });
}

TEST(PublishedRowsTest, InstanceCardsDifferInEachField) {
  using C = InstanceCard;
  expect_one_field_apart<InstanceCard>(
      card, {
                {"key", [](C& c) { c.key = "remote:other"; }},
                {"display_name", [](C& c) { c.display_name = nullptr; }},
                {"instance_id", [](C& c) { c.instance_id = text("pack-2"); }},
                {"manifest_url", [](C& c) { c.manifest_url.reset(); }},
                {"status: a task's label",
                 [](C& c) {
                   // The change lies deep: card, status, task list, entry, label. A card must
                   // compare unequal for it, or progress shown on a card could go stale.
                   TaskEntry t = task();
                   t.label = text("Checking install files");
                   c.status.tasks = share_list<TaskEntry>({t});
                 }},
                {"required_provider",
                 [](C& c) { c.required_provider = AuthProviderConfig::microsoft(); }},
                {"selected_account", [](C& c) { c.selected_account->name = "Alex"; }},
                {"account_override", [](C& c) { c.account_override.reset(); }},
                {"account_note", [](C& c) { c.account_note = nullptr; }},
                {"account_name", [](C& c) { c.account_name = text("Alex"); }},
                {"account_provider",
                 [](C& c) {
                   c.account_provider = AuthProviderConfig::telegram("https://other.example");
                 }},
                {"jvm_opts", [](C& c) { c.jvm_opts = text("-Xss4m"); }},
                {"java_path", [](C& c) { c.java_path = text("/opt/java21/bin/java"); }},
                {"java_version", [](C& c) { c.java_version = "21"; }},
                {"game_version", [](C& c) { c.game_version = text("1.20.2"); }},
                {"loader", [](C& c) { c.loader = text("NeoForge"); }},
                {"optional_sets: a set's flag",
                 [](C& c) {
                   // Only one flag within one set changes; the list keeps its length and its other
                   // texts.
                   OptionalSetState s = optional_set();
                   s.enabled = false;
                   c.optional_sets = share_list<OptionalSetState>({s});
                 }},
                {"default_memory_mb", [](C& c) { c.default_memory_mb.reset(); }},
                {"memory_mb", [](C& c) { c.memory_mb = 8192; }},
                {"installed", [](C& c) { c.installed = false; }},
                {"orphaned", [](C& c) { c.orphaned = true; }},
                {"has_compatible_account", [](C& c) { c.has_compatible_account = false; }},
                {"use_native_glfw", [](C& c) { c.use_native_glfw = true; }},
                {"launch_after_install", [](C& c) { c.launch_after_install.reset(); }},
                {"jvm_gc_opts", [](C& c) { c.jvm_gc_opts = JvmGcPreset::Zgc; }},
                {"detail_first", [](C& c) { c.detail_first = text("Modpack 2.1"); }},
                {"detail_second", [](C& c) { c.detail_second = text("42 mods"); }},
                {"highlighted", [](C& c) { c.highlighted = true; }},
                {"attention", [](C& c) { c.attention = true; }},
            });
}

}  // namespace
}  // namespace korvel
