#include "frontend/view/backends_panel.hpp"

#include <gtest/gtest.h>

#include "frontend/controller/backends_panel.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "testing/qt_support.hpp"
#include "utils/ui_language.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

using namespace backend_command;

BackendRow row(std::string url, CatalogStatus status, bool configured, bool in_use) {
  BackendRow r = testing::backend_row(std::move(url), status);
  r.configured = configured;
  r.in_use = in_use;
  return r;
}

class BackendsPanelTest : public ::testing::Test {
 protected:
  void TearDown() override { set_ui_language(UiLanguage::English); }

  void publish(std::vector<BackendRow> rows) {
    host.page().handles.backends->replace(share_list<BackendRow>(std::move(rows)));
  }
  BackendsPanelView render() { return render_backends_panel(host, {}); }

  testing::FakePageHost host;
};

// Which texts are web addresses is parse_http_url's table (utils); here
// what the panel makes of each kind.
TEST_F(BackendsPanelTest, UrlCheck) {
  struct Case {
    const char* typed;
    bool accepted;
    bool error_line;
  };
  const Case cases[] = {
      {"https://packs.example/data/instance_manifest.json", true, false},
      {"  \thttps://packs.example/m.json \n", true, false},
      {"ftp://packs.example/m.json", false, true},
      {"packs.example/data/m.json", false, true},
      {"https://", false, true},
      {"   \t ", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    host.page().manifest_url_input.text = c.typed;
    BackendsPanelView view = render();
    EXPECT_EQ(view.add.disabled, !c.accepted);
    EXPECT_EQ(view.url_error.has_value(), c.error_line);
    if (c.error_line) {
      EXPECT_EQ(*view.url_error, "Enter an http(s) manifest URL");
    }
  }
  host.page().manifest_url_input.text = "ftp://x.example/";
  set_ui_language(UiLanguage::Russian);
  EXPECT_EQ(render().url_error,
            std::optional<std::string>("Введите URL манифеста (http или https)"));
}

TEST_F(BackendsPanelTest, AddSendsTheParsedUrlAndClearsTheInput) {
  InstancesPage& page = host.page();
  page.manifest_url_input.text = "  HTTPS://Packs.Example/m.json ";
  BackendsPanelView view = render();
  view.add.on_click();
  auto sent = host.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<AddBackend>(sent[0]));
  EXPECT_EQ(std::get<AddBackend>(sent[0]).url.as_str(), "https://packs.example/m.json");
  EXPECT_EQ(page.manifest_url_input.text, "");
  EXPECT_EQ(host.changes, 1);

  // The text is read at the click: changed to something else since the
  // draw, nothing goes and the text stays.
  page.manifest_url_input.text = "https://packs.example/m.json";
  view = render();
  page.manifest_url_input.text = "ftp://packs.example/m.json";
  view.add.on_click();
  EXPECT_TRUE(host.take_commands().empty());
  EXPECT_EQ(page.manifest_url_input.text, "ftp://packs.example/m.json");
  EXPECT_EQ(host.changes, 1);
}

TEST_F(BackendsPanelTest, RowsShowStateOriginAndRemoveOnlyConfigured) {
  BackendRow failed = row("https://c.example/m.json", CatalogStatus::Failed, false, false);
  failed.message = share_text("HTTP 503 Service Unavailable");
  BackendRow loaded = row("https://a.example/m.json", CatalogStatus::Loaded, true, true);
  loaded.instance_count = 0;
  publish({loaded, row("https://b.example/m.json", CatalogStatus::Offline, false, true), failed,
           row("https://d.example/m.json", CatalogStatus::Loading, true, false),
           row("https://e.example/m.json", CatalogStatus::None, false, false)});
  struct Expect {
    const char* label;
    const char* state;
    ThemeColor state_color;
    ThemeColor border;
    const char* origin;
    bool removable;
  };
  const Expect expected[] = {
      {"a.example", "0 instances", ThemeColor::Foreground, ThemeColor::Border, "Configured", true},
      {"b.example", "offline", ThemeColor::Red, ThemeColor::Red, "Used by installed instances",
       false},
      {"c.example", "HTTP 503 Service Unavailable", ThemeColor::Red, ThemeColor::Red, "Discovered",
       false},
      {"d.example", "Refreshing...", ThemeColor::Yellow, ThemeColor::Border, "Configured", true},
      {"e.example", "not fetched", ThemeColor::MutedForeground, ThemeColor::Border, "Discovered",
       false},
  };
  BackendsPanelView view = render();
  ASSERT_EQ(view.rows.size(), std::size(expected));
  for (size_t i = 0; i < view.rows.size(); ++i) {
    const BackendRowView& r = view.rows[i];
    const Expect& e = expected[i];
    SCOPED_TRACE(e.label);
    EXPECT_EQ(r.label, e.label);
    EXPECT_EQ(r.state_text, e.state);
    EXPECT_EQ(r.state_color, e.state_color);
    EXPECT_EQ(r.border, e.border);
    EXPECT_EQ(r.origin, e.origin);
    EXPECT_EQ(r.remove.disabled, !e.removable);
    EXPECT_EQ(r.remove.id, "backend-panel-remove-" + r.url_text);
    EXPECT_EQ(r.remove.label, "Remove");
  }
  EXPECT_EQ(view.rows[0].url_text, "https://a.example/m.json");

  set_ui_language(UiLanguage::Russian);
  view = render();
  EXPECT_EQ(view.rows[0].origin, "Настроен");
  EXPECT_EQ(view.rows[1].origin, "Используется установленными инстансами");
  EXPECT_EQ(view.rows[2].origin, "Обнаружен");
  EXPECT_EQ(view.rows[0].remove.label, "Удалить");
  EXPECT_EQ(view.rows[1].state_text, "офлайн");
}

// The URL is shown as the logs show it; the command still names the
// backend by its whole URL, and the button keeps what it was drawn with.
TEST_F(BackendsPanelTest, PasswordIsShownMaskedAndRemoveSendsTheRowsUrl) {
  publish({row("https://user:hunter2@packs.example/m.json", CatalogStatus::Loaded, true, false)});
  BackendsPanelView view = render();
  ASSERT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(view.rows[0].url_text, "https://user:***@packs.example/m.json");
  EXPECT_EQ(view.rows[0].remove.id, "backend-panel-remove-https://user:***@packs.example/m.json");
  EXPECT_EQ(view.rows[0].label.find("hunter2"), std::string::npos);
  publish({});
  view.rows[0].remove.on_click();
  auto sent = host.take_commands();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<RemoveBackend>(sent[0]));
  EXPECT_EQ(std::get<RemoveBackend>(sent[0]).url.as_str(),
            "https://user:hunter2@packs.example/m.json");
}

TEST_F(BackendsPanelTest, LabelsFromThePageElseHostElseWholeUrl) {
  publish({row("https://packs.example/one/m.json", CatalogStatus::None, true, false),
           row("https://packs.example/two/m.json", CatalogStatus::None, true, false),
           row("urn:korvel:backend", CatalogStatus::None, true, false)});
  BackendLabels labels{{"https://packs.example/one/m.json", "packs.example/one/m.json"}};
  BackendsPanelView view = render_backends_panel(host, labels);
  ASSERT_EQ(view.rows.size(), 3u);
  EXPECT_EQ(view.rows[0].label, "packs.example/one/m.json");
  EXPECT_EQ(view.rows[1].label, "packs.example");
  EXPECT_EQ(view.rows[2].label, "urn:korvel:backend");
}

TEST_F(BackendsPanelTest, TextsAndTheEmptyList) {
  BackendsPanelView en = render();
  EXPECT_EQ(en.title, "Backends");
  EXPECT_EQ(en.close.id, "close-backend-settings");
  EXPECT_EQ(en.close.label, "Close");
  EXPECT_EQ(en.add_title, "Add Backend");
  EXPECT_EQ(en.add.label, "Add Backend");
  EXPECT_EQ(en.list_title, "Configured Backends");
  EXPECT_EQ(en.empty_text, "No backends configured yet.");
  EXPECT_TRUE(en.rows.empty());
  set_ui_language(UiLanguage::Russian);
  BackendsPanelView ru = render();
  EXPECT_EQ(ru.title, "Бэкенды");
  EXPECT_EQ(ru.close.label, "Закрыть");
  EXPECT_EQ(ru.add.label, "Добавить бэкенд");
  EXPECT_EQ(ru.list_title, "Настроенные бэкенды");
  EXPECT_EQ(ru.empty_text, "Бэкенды ещё не настроены.");

  host.page().backend_settings_open = true;
  ru.close.on_click();
  EXPECT_FALSE(host.page().backend_settings_open);
  EXPECT_EQ(host.changes, 1);
}

// The page's render draws the panel after each typed change and after the
// rows change.
TEST_F(BackendsPanelTest, ControllerFollowsTheTypedText) {
  testing::qt_core_app();
  BackendLabelsFn labels = [](const std::vector<BackendRow>& rows) {
    BackendLabels out;
    for (const auto& r : rows) out[r.url.as_str()] = "label of " + r.url.as_str();
    return out;
  };
  auto page = testing::page_with_entries(
      host, {{kBackendsPart,
              [&](PageHost& h) { return make_part<BackendsPanelController>(h, labels); }}});
  auto& panel = testing::page_part<BackendsPanelController>(*page, kBackendsPart);
  EXPECT_TRUE(panel.view()["add"].toMap()["disabled"].toBool());
  EXPECT_FALSE(panel.click("backend-panel-add"));
  panel.set_manifest_url("https://packs.example/m.json");
  testing::drain_events();
  EXPECT_FALSE(panel.view()["add"].toMap()["disabled"].toBool());
  panel.set_manifest_url("ftp://packs.example/m.json");
  testing::drain_events();
  EXPECT_TRUE(panel.view()["hasUrlError"].toBool());
  panel.set_manifest_url("https://packs.example/m.json");
  testing::drain_events();
  EXPECT_TRUE(panel.click("backend-panel-add"));
  EXPECT_EQ(panel.manifest_url(), QString());
  EXPECT_EQ(host.take_commands().size(), 1u);

  publish({row("https://packs.example/m.json", CatalogStatus::None, true, false)});
  testing::drain_events();
  ASSERT_EQ(panel.rows()->count(), 1);
  EXPECT_EQ(panel.rows()->row(0).values[0].toString(),
            QString("label of https://packs.example/m.json"));
}

}  // namespace
}  // namespace korvel
