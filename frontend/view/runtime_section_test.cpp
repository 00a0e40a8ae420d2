/*
 * Checks the runtime section from two sides: the strict number readers directly, and the rendered
 * view by comparing its texts and running its click handlers. A section test starts from a card
 * for the instance "pack", renders it against a fake host and looks at the commands that host
 * collected. Typed text is put into the host's page and not into the view, because the handlers
 * read it from there at the click. Java search results are fed straight into the resolve cache,
 * and the Browse dialog is answered by hand, so each step of a longer exchange can be checked on
 * its own.
 */
#include "frontend/view/runtime_section.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "testing/qt_support.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using testing::installed_pack_card;
using testing::ScriptedPathPrompt;

// The host and the prompt are built anew for each test, so typed text, Java searches and sent
// commands do not carry over from one test to the next.
class RuntimeSectionTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::qt_core_app(); }
  // The interface language outlives the fixture, so a test that ends in Russian would break the
  // English texts expected by the next one.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  // The handlers in the returned view go on using host and prompt after the render. Both are
  // fixture members and so outlive a view held in a test body.
  RuntimeSectionView render(const InstanceCard& card) {
    return render_runtime_section(host, card, prompt);
  }

  // Toast timers long enough never to fire during a test.
  testing::FakePageHost host{testing::FakePageOptions{.entities = EntityOptions{{}, 1e4}}};
  // Records what was asked and replies only when a test calls answer(), which lets a test act
  // between the click and the reply.
  ScriptedPathPrompt prompt;
};

// Leading zeros are accepted and the number stays decimal, so "007" is 7. One plus is allowed, so
// "++1" fails at its second sign.
TEST(StrictNumberTest, ReadsOnlyAPlusAndAsciiDigits) {
  // 2^64 - 1, the largest value that is still read; one more must give none and not wrap round to
  // 0.
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* text;
    std::optional<uint64_t> number;
  };
  const Case cases[] = {
      {"+21", 21},
      {"20", 20},
      {"0", 0},
      {"007", 7},
      // The version is never trimmed.
      {" 21", std::nullopt},
      {"21 ", std::nullopt},
      {"2.1", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"4096M", std::nullopt},
      {"18446744073709551615", kMax},
      // 2^64, and a longer run of digits.
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      // Digits of other scripts are not ASCII digits.
      {"\xd9\xa3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_strict_number(c.text), c.number) << c.text;
}

// The strict reader refuses blanks, so whatever the trim leaves inside the text still makes it
// invalid.
TEST(StrictNumberTest, MemoryIsTrimmedFirst) {
  EXPECT_EQ(read_memory_input(" 4096\t"), 4096u);
  // Unicode white space too: a no-break space before, an ideographic one after.
  EXPECT_EQ(read_memory_input("\xc2\xa0+8192\xe3\x80\x80"), 8192u);
  // The trim leaves "4096 M", which fails on its inner blank as well as on the letter.
  EXPECT_EQ(read_memory_input(" 4096 M"), std::nullopt);
  // Nothing remains after the trim, and empty text reads as none, not as 0.
  EXPECT_EQ(read_memory_input("   "), std::nullopt);
}

// The button and the label follow different rules. Java 21 with 8191 MiB offers the ZGC button,
// yet Default still stands for G1GC because the memory is one short of 8192.
TEST_F(RuntimeSectionTest, ZgcOfferAndDefaultLabel) {
  struct Case {
    std::optional<std::string> version;
    std::optional<uint64_t> memory;
    bool zgc;
    const char* default_label;
  };
  // "+21" counts as 21, while " 21" and "21.0" are no numbers and act like a missing version.
  // Missing memory counts as too little for ZGC.
  const Case cases[] = {
      {"21", 8192, true, "Default (ZGC)"},    {"+21", 16384, true, "Default (ZGC)"},
      {"21", 8191, true, "Default (G1GC)"},   {"21", std::nullopt, true, "Default (G1GC)"},
      {"20", 8192, false, "Default (G1GC)"},  {"17", 8192, false, "Default (G1GC)"},
      {" 21", 8192, false, "Default (G1GC)"}, {"21.0", 8192, false, "Default (G1GC)"},
      {"-21", 8192, false, "Default (G1GC)"}, {std::nullopt, 8192, false, "Default (G1GC)"},
  };
  for (const auto& c : cases) {
    InstanceCard card = installed_pack_card();
    card.java_version = c.version;
    card.memory_mb = c.memory;
    RuntimeSectionView v = render(card);
    // Comparing the whole list of ids checks the order too: the optional ZGC button comes second,
    // between Default and G1GC.
    std::vector<std::string> ids;
    for (const auto& b : v.gc_presets) ids.push_back(b.id);
    std::vector<std::string> want = {"jvm-gc-args-default-pack"};
    if (c.zgc) want.push_back("jvm-gc-args-zgc-pack");
    want.insert(want.end(), {"jvm-gc-args-g1gc-pack", "jvm-gc-args-none-pack"});
    EXPECT_EQ(ids, want) << c.version.value_or("none");
    EXPECT_EQ(v.gc_presets[0].label, c.default_label) << c.version.value_or("none");
  }
}

TEST_F(RuntimeSectionTest, CurrentPresetIsDisabledAndOthersSendTheirs) {
  InstanceCard card = installed_pack_card();
  card.java_version = "21";
  card.jvm_gc_opts = JvmGcPreset::G1gc;
  RuntimeSectionView v = render(card);
  ASSERT_EQ(v.gc_presets.size(), 4u);
  std::vector<bool> disabled;
  for (const auto& b : v.gc_presets) disabled.push_back(b.disabled);
  // With Java 21 the order is Default, ZGC, G1GC, None, so the current G1GC is at index 2.
  EXPECT_EQ(disabled, (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(v.gc_presets[1].label, "ZGC");
  EXPECT_EQ(v.gc_presets[3].label, "None");
  v.gc_presets[1].on_click();
  auto sent = host.sent_of<backend_command::SetGcPreset>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].instance, "pack");
  EXPECT_EQ(sent[0].preset, JvmGcPreset::Zgc);

  // A ZGC setting whose button is not offered leaves every shown one enabled.
  card.java_version = "17";
  card.jvm_gc_opts = JvmGcPreset::Zgc;
  for (const auto& b : render(card).gc_presets) EXPECT_FALSE(b.disabled) << b.id;
}

// The 4096 in the first check equals kFallbackMemoryMb, and the line for the default memory is
// absent until the card carries one.
TEST_F(RuntimeSectionTest, MemoryLines) {
  InstanceCard card = installed_pack_card();
  RuntimeSectionView v = render(card);
  EXPECT_EQ(v.effective_memory, "Effective memory: 4096 MB");
  EXPECT_EQ(v.default_memory, std::nullopt);

  card.memory_mb = 6144;
  card.default_memory_mb = 2048;
  set_ui_language(UiLanguage::Russian);
  // Texts are fixed when drawn, so the language change shows only in a new render.
  v = render(card);
  EXPECT_EQ(v.effective_memory, "Текущая память: 6144 МБ");
  EXPECT_EQ(v.default_memory, "Память по умолчанию: 2048 МБ");
  EXPECT_EQ(v.save_memory.label, "Задать память");
  // 6144 MiB is below 8192, so Default means G1GC here whatever Java version the card asks for.
  EXPECT_EQ(v.gc_presets[0].label, "По умолчанию (G1GC)");
  EXPECT_EQ(v.gc_presets.back().label, "Нет");
}

// Text that is no number still sends SetMemory, only without an amount, which is the same command
// that Clear sends.
TEST_F(RuntimeSectionTest, SetMemoryReadsTheInputAtClickTime) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* typed;
    std::optional<uint64_t> sent;
  };
  // The section sets no range of its own: 0 and 2^64 - 1 go out as typed, while 2^64 cannot be
  // held and goes out as none.
  const Case cases[] = {
      {" 4096 ", 4096},        {"0", 0},
      {"+512", 512},           {"18446744073709551615", kMax},
      {"4096M", std::nullopt}, {"-1", std::nullopt},
      {"", std::nullopt},      {"18446744073709551616", std::nullopt},
  };
  RuntimeSectionView v = render(installed_pack_card());
  for (const auto& c : cases) {
    // Typed after the render: the click reads what is there now.
    host.page().memory_input.text = c.typed;
    v.save_memory.on_click();
    // Reading the sent commands also takes them out, so a size of 1 in each round means this one
    // click sent exactly one.
    auto sent = host.sent_of<backend_command::SetMemory>();
    ASSERT_EQ(sent.size(), 1u) << c.typed;
    EXPECT_EQ(sent[0].instance, "pack");
    EXPECT_EQ(sent[0].memory_mb, c.sent) << c.typed;
  }
  // A valid number is typed here, so the missing amount below proves that Clear ignores the input.
  host.page().memory_input.text = "4096";
  v.clear_memory.on_click();
  auto cleared = host.sent_of<backend_command::SetMemory>();
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].memory_mb, std::nullopt);
}

// Unlike the memory and the Java path, the options are not trimmed, because blanks belong to the
// text the user chose.
TEST_F(RuntimeSectionTest, JvmOptionsGoExactlyAsTyped) {
  RuntimeSectionView v = render(installed_pack_card());
  // Held as optionals to compare directly with the command's field, where an empty text and no
  // text are different values: Save sends "" for an empty input, Clear sends none.
  const std::optional<std::string> typed[] = {"  ", "", " -XX:+UseSerialGC ", "-Da=б"};
  for (const auto& t : typed) {
    host.page().jvm_options_input.text = *t;
    v.save_jvm_options.on_click();
    auto sent = host.sent_of<backend_command::SetJvmOptions>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].options, t);
  }
  v.clear_jvm_options.on_click();
  auto cleared = host.sent_of<backend_command::SetJvmOptions>();
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].options, std::nullopt);
  EXPECT_EQ(cleared[0].instance, "pack");
}

// A blank path sends no command at all, whereas a blank memory input sends one without an amount.
TEST_F(RuntimeSectionTest, SetPathSendsTheTrimmedTextOrNothing) {
  RuntimeSectionView v = render(installed_pack_card());
  struct Case {
    const char* typed;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {" /usr/lib/jvm/bin/java\t", "/usr/lib/jvm/bin/java"},
      {"\xc2\xa0/opt/java\xc2\xa0", "/opt/java"},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    host.page().java_path_input.text = c.typed;
    v.java_set.on_click();
    auto sent = host.sent_of<backend_command::SetJavaPath>();
    if (!c.sent) {
      EXPECT_TRUE(sent.empty()) << c.typed;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, c.sent);
    EXPECT_EQ(sent[0].instance, "pack");
  }
  // The loop took out every expected command, so anything left would be an extra one.
  EXPECT_EQ(host.take_commands().size(), 0u);
}

// The wait text needs both conditions at once, no manifest URL and no finished install; lifting
// either one brings the full Java group back.
TEST_F(RuntimeSectionTest, JavaGroupWaitsForALocalInstall) {
  InstanceCard local = installed_pack_card();
  local.manifest_url.reset();
  local.installed = false;
  local.java_version = "21";
  host.page().java_path_input.text = "/typed";
  RuntimeSectionView v = render(local);
  EXPECT_EQ(v.java_wait, "Wait for the local install to finish before configuring Java.");
  EXPECT_EQ(v.java_requirement, std::nullopt);
  // Buttons that are not drawn keep their default value, so an empty id is the sign that they are
  // absent.
  EXPECT_TRUE(v.java_set.id.empty());
  EXPECT_TRUE(v.java_find.id.empty());
  EXPECT_EQ(v.java_status, std::nullopt);
  // The rest of the section stays.
  EXPECT_EQ(v.save_memory.id, "save-memory-pack");
  EXPECT_EQ(v.gc_presets.size(), 4u);

  // Installed locally, or from a backend even before its install: the full group.
  for (bool from_backend : {false, true}) {
    InstanceCard card = installed_pack_card();
    card.java_version = "21";
    if (from_backend)
      card.installed = false;
    else
      card.manifest_url.reset();
    v = render(card);
    EXPECT_EQ(v.java_wait, std::nullopt);
    EXPECT_EQ(v.java_requirement, "Requires Java 21");
    // The input comes from the page and not from the card, so text typed before the wait is still
    // there afterwards.
    EXPECT_EQ(v.java_path_input.text, "/typed");
    EXPECT_EQ(v.java_set.id, "java-set-pack");
    EXPECT_EQ(v.java_find.id, "java-find-pack");
    EXPECT_EQ(v.java_browse.id, "java-browse-pack");
  }
}

// One click has two effects: it marks the search pending in the cache, which the status line is
// drawn from, and it sends ResolveJava. The test then plays the backend and puts the results into
// the cache.
TEST_F(RuntimeSectionTest, FindMarksPendingThenSends) {
  JavaResolveCache& java = *host.page().handles.java;
  InstanceCard card = installed_pack_card();
  EXPECT_EQ(render(card).java_status, std::nullopt);
  java.apply_resolved("pack", share_text("/jdk/bin/java"));
  EXPECT_EQ(render(card).java_status, std::nullopt);

  std::vector<std::string> announced;
  // Connected after the first result was applied, so the list holds only what the click announces.
  // A connection without a receiver object runs directly, so the list is filled before on_click
  // returns.
  QObject::connect(&java, &JavaResolveCache::javaResolveChanged,
                   [&](const std::string& id) { announced.push_back(id); });
  RuntimeSectionView v = render(card);
  v.java_find.on_click();
  EXPECT_EQ(announced, (std::vector<std::string>{"pack"}));
  auto sent = host.sent_of<backend_command::ResolveJava>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].instance, "pack");
  // The earlier answer is there still, but the search is shown.
  EXPECT_EQ(render(card).java_status, "Resolving...");
  // Again while it runs: sent again, still searching.
  v.java_find.on_click();
  EXPECT_EQ(host.sent_of<backend_command::ResolveJava>().size(), 1u);
  // A null path is the answer of a search that found nothing, unlike having no answer yet.
  java.apply_resolved("pack", nullptr);
  EXPECT_EQ(render(card).java_status, "Java not found");
  set_ui_language(UiLanguage::Russian);
  EXPECT_EQ(render(card).java_status, "Java не найдена");
  // A new search takes the place of the "not found" line left by the last one.
  java.mark_pending("pack");
  EXPECT_EQ(render(card).java_status, "Определение...");
}

TEST_F(RuntimeSectionTest, BrowseSendsTheFirstChosenPathOnly) {
  host.page().java_path_input.text = "/typed";
  RuntimeSectionView v = render(installed_pack_card());
  v.java_browse.on_click();
  ASSERT_EQ(prompt.asked.size(), 1u);
  // The dialog is asked for a single file, but its answer is still a list, so the reply has to
  // pick the first entry itself.
  EXPECT_TRUE(prompt.asked[0].files);
  EXPECT_FALSE(prompt.asked[0].directories);
  EXPECT_FALSE(prompt.asked[0].multiple);
  // Nothing goes before the answer.
  EXPECT_TRUE(host.take_commands().empty());
  // An empty optional is a cancelled dialog, distinct from the error in the next round; neither
  // may change the stored path.
  prompt.answer(std::optional<std::vector<std::string>>());
  EXPECT_TRUE(host.take_commands().empty());

  v.java_browse.on_click();
  prompt.answer(tl::unexpected(std::string("no portal")));
  EXPECT_TRUE(host.take_commands().empty());

  v.java_browse.on_click();
  // The details closed before the answer: it goes to the instance asked for.
  host.page().details_instance_id.reset();
  prompt.answer(std::optional<std::vector<std::string>>(
      std::vector<std::string>{"/opt/j\xff\xfe/bin/java", "/second/java"}));
  auto sent = host.sent_of<backend_command::SetJavaPath>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].instance, "pack");
  // The bytes FF and FE can never occur in UTF-8, and each is replaced by its own U+FFFD (EF BF
  // BD), so two of them stand in the path.
  EXPECT_EQ(sent[0].path, "/opt/j\xef\xbf\xbd\xef\xbf\xbd/bin/java");
  // The chosen path leaves as a command only; the reply does not write it into the input.
  EXPECT_EQ(host.page().java_path_input.text, "/typed");
  EXPECT_TRUE(host.take_commands().empty());
}

}  // namespace
}  // namespace korvel
