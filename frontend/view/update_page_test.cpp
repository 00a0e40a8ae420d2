/*
 * Checks the update page's content for each update state with one table of cases. Every row gives
 * a state and a language together with the lines, progress, button, gap and width expected from
 * them. The loop sets the language, builds the view and compares it field by field. The helpers
 * above the table build states with only the fields that matter to a row.
 */
#include "frontend/view/update_page.hpp"

#include <gtest/gtest.h>

#include "utils/ui_language.hpp"

namespace korvel {
namespace {

class UpdatePageViewTest : public ::testing::Test {
 protected:
  // The table ends in English, but an ASSERT can leave the loop during a Russian case; TearDown
  // restores the language then too.
  void TearDown() override { set_ui_language(UiLanguage::English); }
};

// For states whose page depends on the kind alone; the other fields keep their defaults.
UpdateStatus status(UpdateStatus::Kind kind) { return UpdateStatus{.kind = kind}; }

UpdateStatus downloading(uint64_t downloaded, uint64_t total) {
  return UpdateStatus{
      .kind = UpdateStatus::Kind::Downloading, .downloaded = downloaded, .total = total};
}

// The message may be null, which is a case of its own beside the empty text; both must give the
// same line.
UpdateStatus failed(bool network, SharedText message) {
  return UpdateStatus{
      .kind = UpdateStatus::Kind::Failed, .network = network, .message = std::move(message)};
}

// The expected bar. The text is compared as a whole, so the rounding to one decimal is checked
// with it.
struct Progress {
  float fraction;
  const char* text;
};

struct Case {
  const char* name;
  // An empty optional stands for a page that has no update state to show.
  std::optional<UpdateStatus> status;
  UiLanguage language;
  std::vector<std::string> lines;
  std::optional<Progress> progress;
  // Only the button's presence varies from row to row; its id and command are fixed and its label
  // follows from the language, so the loop checks those itself.
  bool proceed;
  float gap_rem;
  // 340 where the column holds a bar or a button, 0 where it holds lines alone or nothing.
  float width_px;
};

TEST_F(UpdatePageViewTest, ContentPerState) {
  using Kind = UpdateStatus::Kind;
  constexpr auto en = UiLanguage::English;
  constexpr auto ru = UiLanguage::Russian;
  const char* network_en = "Cannot reach the update server. Check your network connection.";
  const char* network_ru =
      "Не удаётся подключиться к серверу обновлений. Проверьте сетевое соединение.";
  // The byte counts are mostly whole or half mebibytes: 1,572,864 / 1,048,576 = 1.5 and 5,242,880
  // / 1,048,576 = 5.0. In the "no total" row the counts are still written, with 0.0 as the total,
  // unlike a task row, which drops its counts then. The network rows carry a message, or none, to
  // show that it never reaches the page.
  const Case cases[] = {
      {"checking", status(Kind::Checking), en, {"Checking for updates..."}, {}, false, 0.75f, 0},
      {"checking ru", status(Kind::Checking), ru, {"Проверка обновлений..."}, {}, false, 0.75f, 0},
      {"half",
       downloading(1'572'864, 3'145'728),
       en,
       {"Downloading update..."},
       Progress{0.5f, "1.5 / 3.0 MB"},
       false,
       0.75f,
       340},
      {"half ru",
       downloading(1'572'864, 3'145'728),
       ru,
       {"Загрузка обновления..."},
       Progress{0.5f, "1.5 / 3.0 MB"},
       false,
       0.75f,
       340},
      {"no total",
       downloading(5'242'880, 0),
       en,
       {"Downloading update..."},
       Progress{0.0f, "5.0 / 0.0 MB"},
       false,
       0.75f,
       340},
      // Past the total the bar is full and the figure is not capped.
      {"past total",
       downloading(12'582'912, 10'485'760),
       en,
       {"Downloading update..."},
       Progress{1.0f, "12.0 / 10.0 MB"},
       false,
       0.75f,
       340},
      // Counted in 32-bit floats: 4,295,019,750 bytes become 4,295,019,520,
      // 4096.0498 MiB, where exact arithmetic gives 4096.1.
      {"float counts",
       downloading(4'295'019'750, 8'590'039'500),
       en,
       {"Downloading update..."},
       Progress{0.5f, "4096.0 / 8192.1 MB"},
       false,
       0.75f,
       340},
      {"applying", status(Kind::Applying), en, {"Applying update..."}, {}, false, 0.75f, 0},
      {"applying ru",
       status(Kind::Applying),
       ru,
       {"Применение обновления..."},
       {},
       false,
       0.75f,
       0},
      {"network",
       failed(true, share_text("error sending request: connection refused")),
       en,
       {network_en},
       {},
       true,
       1,
       340},
      {"network ru",
       failed(true, share_text("tcp connect error")),
       ru,
       {network_ru},
       {},
       true,
       1,
       340},
      {"network, no message", failed(true, nullptr), en, {network_en}, {}, true, 1, 340},
      {"other",
       failed(false, share_text("checksum mismatch")),
       en,
       {"Update failed: checksum mismatch"},
       {},
       true,
       1,
       340},
      {"other ru",
       failed(false, share_text("checksum mismatch")),
       ru,
       {"Ошибка обновления: checksum mismatch"},
       {},
       true,
       1,
       340},
      {"empty message", failed(false, share_text("")), en, {"Update failed: "}, {}, true, 1, 340},
      {"empty message ru",
       failed(false, share_text("")),
       ru,
       {"Ошибка обновления: "},
       {},
       true,
       1,
       340},
      {"no message", failed(false, nullptr), en, {"Update failed: "}, {}, true, 1, 340},
      {"read-only",
       status(Kind::ReadOnlyFilesystem),
       en,
       {"Cannot update: the launcher is on a read-only filesystem."},
       {},
       true,
       1,
       340},
      {"read-only ru",
       status(Kind::ReadOnlyFilesystem),
       ru,
       {"Невозможно обновить: файловая система только для чтения."},
       {},
       true,
       1,
       340},
      // Never stored, so never drawn; an empty column if they were.
      {"skipped", status(Kind::Skipped), en, {}, {}, false, 0, 0},
      {"up to date", status(Kind::UpToDate), en, {}, {}, false, 0, 0},
      {"no state", std::nullopt, en, {}, {}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This has to come before the view is built, because the texts are picked during that call and
    // stored as plain strings.
    set_ui_language(c.language);
    auto view = update_page_view(c.status);
    EXPECT_EQ(view.lines, c.lines);
    EXPECT_FLOAT_EQ(view.gap_rem, c.gap_rem);
    EXPECT_FLOAT_EQ(view.width_px, c.width_px);
    // An ASSERT, since the block below dereferences the view's progress; a mismatch ends the whole
    // test, not just this case. The same goes for the button further down.
    ASSERT_EQ(view.progress.has_value(), c.progress.has_value());
    if (c.progress) {
      EXPECT_FLOAT_EQ(view.progress->fraction, c.progress->fraction);
      EXPECT_EQ(view.progress->text, c.progress->text);
    }
    ASSERT_EQ(view.proceed.has_value(), c.proceed);
    if (c.proceed) {
      EXPECT_EQ(view.proceed->id, "update-proceed");
      // The label is the only part of the button that depends on the language, so it is worked out
      // here instead of taking a column in the table.
      EXPECT_EQ(view.proceed->label,
                c.language == ru ? "Перейти к лаунчеру" : "Proceed to launcher");
      EXPECT_TRUE(
          std::holds_alternative<backend_command::ProceedAfterUpdate>(view.proceed->command));
    }
  }
}

}  // namespace
}  // namespace korvel
