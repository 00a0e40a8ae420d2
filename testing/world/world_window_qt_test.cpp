// The whole launcher as a player uses it: the real backend on its runtime
// against the loopback test world, and the real window on the offscreen
// platform, driven only by clicks and typing and judged by what the window
// shows and what ends up on disk.

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>

#include "backend/launch/game_process.hpp"
#include "frontend/lib.hpp"
#include "launcher/backend_host.hpp"
#include "testing/game_output.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/qt_support.hpp"
#include "testing/temp_dir.hpp"
#include "testing/world/world_backend.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::find_visible;
using testing::process_until;

constexpr int kStepLimitMs = 30000;
constexpr int kInstallLimitMs = 120000;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The launcher on a fresh data directory: the backend started as the
// launcher starts it, every endpoint on the world, the built-in backend on
// a closed port of "localhost" (so its label differs from the world's).
class Launcher {
 public:
  explicit Launcher(const testing::TestWorld& world) {
    handlers_ = std::make_shared<testing::WorldHandlers>(world);
    BackendOptions options;
    options.handlers = handlers_;
    testing::point_at_world(options, world);
    options.launcher_server_base =
        *Url::parse("http://localhost:" + std::to_string(closed_.port()) + "/");
    backend_ = std::make_unique<BackendHost>(data(), std::move(options));
    frontend_ = start_frontend(
        FrontendStartData{data(), backend_->take_commands(), backend_->take_events()});
  }
  ~Launcher() {
    frontend_.reset();
    backend_->stop();
  }

  fs::path data() const { return dir_ / "data"; }
  QQuickWindow* window() const { return frontend_->window(); }
  testing::WorldHandlers& handlers() { return *handlers_; }

  // Waits until the item is shown; says what the window showed otherwise.
  QQuickItem* await_item(const QString& name, int limit_ms = kStepLimitMs) {
    QQuickItem* item = nullptr;
    process_until([&] { return (item = find_visible(window(), name)) != nullptr; }, limit_ms);
    if (!item) {
      qWarning().noquote() << "never shown:" << name << "; shown:" << shown().join(", ");
    }
    return item;
  }

  // The names of every shown item, for failure messages.
  QStringList shown() const { return testing::visible_names(window(), ""); }

  // Every text the window shows, in tree order.
  QStringList shown_texts() const { return texts_under(window()->contentItem()); }

  // Clicks the shown item; false (having said what was shown) when it
  // never appears.
  bool click(const QString& name) {
    QQuickItem* item = nullptr;
    int misses = 0;
    // Only what is laid out inside the window and enabled can be clicked
    // (a panel just shown is placed on the next polish).
    // One below a scrolled view's edge is scrolled to first, as a player
    // would, and must then show inside every clipping parent.
    auto clickable = [&] {
      item = find_visible(window(), name);
      if (!item) {
        // The card list makes only the rows in sight: one further down or
        // up exists once the list has been scrolled to it, so look at both
        // ends in turn.
        if (QQuickItem* list = find_visible(window(), "instances-list")) {
          QMetaObject::invokeMethod(list,
                                    ++misses % 2 ? "positionViewAtEnd" : "positionViewAtBeginning");
        }
        return false;
      }
      if (!item->isEnabled()) return false;
      scroll_into_view(item);
      QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
      for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip() && !p->mapRectToScene(p->boundingRect()).contains(centre)) return false;
      }
      return QRectF(0, 0, window()->width(), window()->height()).contains(centre);
    };
    if (!await("clickable " + name, clickable)) return false;
    testing::click_item(item);
    return true;
  }

  // Clicks the field and types into it.
  bool type_into(const QString& name, const QString& text) {
    if (!click(name)) return false;
    QQuickItem* field = find_visible(window(), name);
    if (!field || !field->hasActiveFocus()) {
      qWarning().noquote() << name << "took no focus";
      return false;
    }
    testing::type_text(window(), text);
    return field->property("text").toString().endsWith(text);
  }

  // Waits until `condition` holds; says what the window showed otherwise.
  bool await(const QString& what, const std::function<bool()>& condition,
             int limit_ms = kStepLimitMs) {
    if (process_until(condition, limit_ms)) return true;
    qWarning().noquote() << "never came:" << what << "; shown:" << shown().join(", ")
                         << "; texts:" << shown_texts().join(" | ");
    return false;
  }

  // The shown item's property, or an invalid value when it is not shown.
  QVariant shown_property(const QString& name, const char* property) const {
    QQuickItem* item = find_visible(window(), name);
    return item ? item->property(property) : QVariant();
  }

  // Scrolls each scrolling parent so the item's middle is in its view.
  static void scroll_into_view(QQuickItem* item) {
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
      const QVariant y = p->property("contentY");
      const QVariant height = p->property("contentHeight");
      if (!y.isValid() || !height.isValid() || !p->property("flickableDirection").isValid()) {
        continue;
      }
      const double middle = item->mapToItem(p, QPointF(0, item->height() / 2)).y();
      if (middle >= 0 && middle <= p->height()) continue;
      const double top = std::max(0.0, height.toDouble() - p->height());
      p->setProperty("contentY", std::clamp(y.toDouble() + middle - p->height() / 2, 0.0, top));
    }
  }

  static QStringList texts_under(QQuickItem* root) {
    QStringList out;
    std::vector<QQuickItem*> items;
    testing::collect_items(root, items);
    for (QQuickItem* item : items) {
      if (!item->isVisible()) continue;
      QVariant t = item->property("text");
      if (t.typeId() == QMetaType::QString && !t.toString().isEmpty()) out << t.toString();
    }
    return out;
  }

 private:
  testing::TempDir dir_{"korvel-window-world"};
  testing::ClosedPort closed_;
  std::shared_ptr<testing::WorldHandlers> handlers_;
  std::unique_ptr<BackendHost> backend_;
  std::unique_ptr<Frontend> frontend_;
};

}  // namespace

class WorldWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("LC_ALL", "en_US.UTF-8");
    set_ui_language(UiLanguage::English);
  }

  void playerJourney() {
    testing::TestWorld world;
    Launcher launcher(world);

    // 1. First start: the update check, then the main view.
    QVERIFY(launcher.await("the update page or the main view", [&] {
      return find_visible(launcher.window(), "update-page") ||
             find_visible(launcher.window(), "main-view");
    }));
    QVERIFY(launcher.await_item("main-view"));
    QVERIFY(fs::exists(launcher.data() / "data_format"));
    // The built-in backend, where nothing listens, shows as offline.
    const QString builtin = "instance-group-backend:http://localhost:";
    QVERIFY(launcher.await("the built-in backend offline", [&] {
      for (const QString& name : testing::visible_names(launcher.window(), builtin)) {
        if (launcher.shown_property(name, "stateText").toString() == "offline") return true;
      }
      return false;
    }));

    // 2. The world's backend added by its manifest URL: its row, and its
    // three cards under its label.
    const QString manifest = QString::fromStdString(world.manifest().as_str());
    const QString vanilla = QString::fromStdString(world.key(testing::kWorldVanilla));
    const QString fabric = QString::fromStdString(world.key(testing::kWorldFabric));
    const QString secured = QString::fromStdString(world.key(testing::kWorldMicrosoft));
    QVERIFY(launcher.click("open-backends"));
    QVERIFY(launcher.type_into("manifest-url-input", QString::fromStdString(world.manifest_url())));
    QVERIFY(launcher.click("backend-panel-add"));
    QVERIFY(launcher.await_item("backend-panel-remove-" + manifest));
    QVERIFY(launcher.click("close-backend-settings"));
    const QString group = "instance-group-backend:" + manifest;
    QVERIFY(launcher.await_item(group));
    for (const QString& key : {vanilla, fabric, secured}) {
      QVERIFY(launcher.await_item("instance-card-" + key));
    }
    // Its label is its own, not the built-in backend's.
    const QString label = launcher.shown_property(group, "title").toString();
    QVERIFY(!label.isEmpty());
    for (const QString& name : testing::visible_names(launcher.window(), builtin)) {
      QVERIFY2(launcher.shown_property(name, "title").toString() != label, qPrintable(label));
    }
    QVERIFY(launcher.await_item("install-" + vanilla));
    QVERIFY(launcher.await_item("install-" + fabric));
    QVERIFY(launcher.await_item("add-account-install-" + secured));
    QVERIFY(!find_visible(launcher.window(), "install-" + secured));

    // 3. An offline account with a Cyrillic nickname: listed, and named on
    // the cards.
    const QString nickname = QStringLiteral("Игрок");
    QVERIFY(launcher.click("open-accounts"));
    QVERIFY(launcher.type_into("offline-nickname-input", nickname));
    QVERIFY(launcher.click("settings-add-offline"));
    QVERIFY(launcher.await("the account listed", [&] {
      QQuickItem* panel = find_visible(launcher.window(), "accounts-panel");
      return panel && Launcher::texts_under(panel).contains(nickname);
    }));
    QVERIFY(launcher.click("close-accounts"));
    QVERIFY(launcher.await("the cards naming the account", [&] {
      return launcher.shown_property("instance-card-" + vanilla, "accountText").toString() ==
                 nickname &&
             launcher.shown_property("instance-card-" + fabric, "accountText").toString() ==
                 nickname;
    }));

    // 4. A Telegram account from the advanced overlay, the bot holding its
    // answer until the test has seen the link and its QR.
    auto answer = std::make_shared<std::promise<void>>();
    std::shared_future<void> answered = answer->get_future().share();
    world.telegram().on_poll = [answered](int, testing::CannedResponse& res) {
      if (answered.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        res.status = 503;
        return;
      }
      res.set_content(R"({"user":{"access_token":"tg-token"}})", "application/json");
    };
    QVERIFY(launcher.click("open-accounts"));
    QVERIFY(launcher.click("settings-add-account-advanced"));
    QVERIFY(launcher.type_into("telegram-base-url-input",
                               QString::fromStdString(world.server().url("/tg"))));
    QVERIFY(launcher.click("settings-add-telegram"));
    QVERIFY(launcher.await("the sign-in link and its QR", [&] {
      QQuickItem* panel = find_visible(launcher.window(), "sign-in-panel");
      return panel && find_visible(launcher.window(), "auth-qr-image") &&
             Launcher::texts_under(panel).join("\n").contains("/korvel_bot?start=code1");
    }));
    answer->set_value();
    QVERIFY(launcher.await("the sign-in panel gone and the bot's player listed", [&] {
      QQuickItem* panel = find_visible(launcher.window(), "accounts-panel");
      return !find_visible(launcher.window(), "sign-in-panel") && panel &&
             Launcher::texts_under(panel).contains("Steve");
    }));
    // Its token is shown nowhere.
    QVERIFY(!launcher.shown_texts().join("\n").contains("tg-token"));
    if (find_visible(launcher.window(), "advanced-accounts-panel")) {
      QVERIFY(launcher.click("close-advanced-accounts"));
    }
    QVERIFY(launcher.click("close-accounts"));

    // 5. The Fabric-shaped instance installed from its card, the launch
    // afterwards switched off while it runs: its rows' counts move, and it
    // ends installed with the optional set off and the configs edited.
    QVERIFY(launcher.click("install-" + fabric));
    QVERIFY(launcher.click("launch-after-install-" + fabric));
    QVERIFY(launcher.await("launch after install unticked", [&] {
      return launcher.shown_property("instance-card-" + fabric, "laiShown").toBool() &&
             !launcher.shown_property("instance-card-" + fabric, "laiChecked").toBool();
    }));
    QStringList counts;
    QVERIFY(launcher.await(
        "the Fabric instance installed",
        [&] {
          if (QQuickItem* rows = find_visible(launcher.window(), "progress-" + fabric)) {
            for (const QString& text : Launcher::texts_under(rows)) {
              if (text.contains(QRegularExpression("\\d+(\\.\\d+)? ?/ ?\\d+")) &&
                  !counts.contains(text)) {
                counts << text;
              }
            }
          }
          if (launcher.shown_property("instance-card-" + fabric, "laiShown").toBool()) {
            // Unticked for as long as it is shown.
            if (launcher.shown_property("instance-card-" + fabric, "laiChecked").toBool()) {
              qWarning() << "launch after install ticked again";
              return true;
            }
          }
          const QString pill =
              launcher.shown_property("instance-card-" + fabric, "pillLabel").toString();
          return pill == "Installed" || pill == "Failed";
        },
        kInstallLimitMs));
    QCOMPARE(launcher.shown_property("instance-card-" + fabric, "pillLabel").toString(),
             QString("Installed"));
    QVERIFY2(counts.size() >= 2, qPrintable(counts.join(" | ")));
    QVERIFY(find_visible(launcher.window(), "play-" + fabric));
    {
      const auto& layout = world.fabric();
      const fs::path inst = launcher.data() / "instances" / std::string(testing::kWorldFabric);
      const fs::path game = inst / "minecraft";
      QVERIFY(!layout.optional_mods.empty());
      for (const auto& jar : layout.optional_mods) {
        QVERIFY2(!fs::exists(game / "mods" / jar), jar.c_str());
        QVERIFY2(fs::exists(inst / "optional_mods" / jar), jar.c_str());
      }
      QCOMPARE(read_text(game / layout.toml_config),
               std::string("# World mod settings\n[general]\nenabled = true # keep this "
                           "comment\nrender = 12\n\n[extra]\nname = \"world\"\n"));
      QCOMPARE(read_text(game / layout.properties_config),
               std::string("# client settings\nfancy=false\nmax-fps=120\nlang=en_us\n"));
    }

    // 6. The vanilla-shaped instance installed and, launch afterwards left
    // on, played: Running, then the end; the game got the nickname, and
    // the launcher's log never held its token.
    testing::LogCapture log;
    QVERIFY(launcher.click("install-" + vanilla));
    QVERIFY(launcher.await(
        "the vanilla instance running",
        [&] {
          return launcher.shown_property("instance-card-" + vanilla, "pillLabel").toString() ==
                 "Running";
        },
        kInstallLimitMs));
    // The game's end: installed again, ready to play.
    QVERIFY(launcher.await(
        "the vanilla game's end",
        [&] {
          return launcher.shown_property("instance-card-" + vanilla, "pillLabel").toString() ==
                 "Installed";
        },
        kInstallLimitMs));
    QVERIFY(launcher.await_item("play-" + vanilla));
    const std::string out = read_text(launcher.data() / "logs" / std::string(kGameLogFile));
    QCOMPARE(testing::arg_after(out, "--username").value_or(""), std::string("Игрок"));
    const auto token = testing::arg_after(out, "--accessToken");
    QVERIFY2(token && !token->empty(), out.c_str());
    // (An offline token is short, so it is looked for where it would stand.)
    const std::string shown_token = "\"--accessToken\", \"" + *token + "\"";
    bool masked = false;
    for (const auto& message : log.messages()) {
      QVERIFY2(message.find(shown_token) == std::string::npos, message.c_str());
      masked |= message.find("\"--accessToken\", \"***\"") != std::string::npos;
    }
    QVERIFY(masked);

    // 7. Details. The Fabric instance's optional set switched on: its jars
    // reach the game's mods.
    const fs::path fabric_game =
        launcher.data() / "instances" / std::string(testing::kWorldFabric) / "minecraft";
    const QString optional_set =
        "optional-mod-set-" + fabric + "-" + QString::fromStdString(world.fabric().optional_set);
    QVERIFY(launcher.click("settings-" + fabric));
    QVERIFY(launcher.await_item("instance-details"));
    QVERIFY(!launcher.shown_property(optional_set, "checked").toBool());
    QVERIFY(launcher.click(optional_set));
    QVERIFY(launcher.await("the optional set's jars in mods", [&] {
      for (const auto& jar : world.fabric().optional_mods) {
        if (!fs::exists(fabric_game / "mods" / jar)) return false;
      }
      return launcher.shown_property(optional_set, "checked").toBool();
    }));
    QVERIFY(launcher.click("close-instance-details"));

    // The vanilla instance's memory and collector reach its next run.
    QVERIFY(launcher.click("settings-" + vanilla));
    QVERIFY(launcher.await_item("instance-details"));
    QVERIFY(launcher.type_into("memory-input", "3072"));
    QVERIFY(launcher.click("save-memory-" + vanilla));
    QVERIFY(launcher.await("the memory saved", [&] {
      QQuickItem* details = find_visible(launcher.window(), "instance-details");
      return details && Launcher::texts_under(details).contains("Effective memory: 3072 MB");
    }));
    // (Its Java is 17, so ZGC is not offered; no collector at all differs
    // from the default G1GC.)
    QVERIFY(!find_visible(launcher.window(), "jvm-gc-args-zgc-" + vanilla));
    QVERIFY(launcher.click("jvm-gc-args-none-" + vanilla));
    QVERIFY(launcher.await("no collector chosen", [&] {
      QQuickItem* none = find_visible(launcher.window(), "jvm-gc-args-none-" + vanilla);
      QQuickItem* fallback = find_visible(launcher.window(), "jvm-gc-args-default-" + vanilla);
      return none && fallback && !none->isEnabled() && fallback->isEnabled();
    }));
    const fs::path game_log = launcher.data() / "logs" / std::string(kGameLogFile);
    fs::remove(game_log);
    const QString card = "instance-card-" + vanilla;
    auto pill = [&] { return launcher.shown_property(card, "pillLabel").toString(); };
    QVERIFY(launcher.click("detail-play-" + vanilla));
    QVERIFY(launcher.await("the second run", [&] { return pill() == "Running"; }));
    QVERIFY(launcher.await("the second run's end", [&] {
      return pill() == "Installed" && find_visible(launcher.window(), "detail-play-" + vanilla);
    }));
    {
      const auto jvm = testing::lines_of(read_text(game_log), "jvm: ");
      auto has = [&](const std::string& option) {
        return std::find(jvm.begin(), jvm.end(), option) != jvm.end();
      };
      QVERIFY2(has("-Xmx3072M"), read_text(game_log).c_str());
      QVERIFY2(!has("-XX:+UseG1GC"), read_text(game_log).c_str());
      QVERIFY2(!has("-XX:+UseZGC"), read_text(game_log).c_str());
    }

    // A run that sleeps, stopped from the details: the card shows the end.
    std::ofstream(launcher.data() / "instances" / std::string(testing::kWorldVanilla) /
                  "minecraft" / "fake_mode")
        << "sleep";
    fs::remove(game_log);
    QVERIFY(launcher.click("detail-play-" + vanilla));
    QVERIFY(launcher.await("the game sleeping", [&] {
      return pill() == "Running" && read_text(game_log).find("sleeping") != std::string::npos;
    }));
    const int pid = std::atoi(testing::lines_of(read_text(game_log), "pid: ").at(0).c_str());
    QVERIFY(pid > 0);
    QVERIFY(launcher.click("detail-kill-" + vanilla));
    QVERIFY(launcher.await("the stopped game's end", [&] {
      return pill() == "Installed" && find_visible(launcher.window(), "detail-play-" + vanilla);
    }));
    QVERIFY(launcher.await("the game process gone", [&] { return ::kill(pid, 0) != 0; }));
    QVERIFY(launcher.click("close-instance-details"));
    QVERIFY(launcher.await_item("play-" + vanilla));

    // 8. A local Fabric instance named in Cyrillic, on the preselected game
    // version and the loader version the world lists. Fabric's profile is
    // held until its progress rows have been seen.
    const std::string game_version = "1.21.4";
    const QString loader_version = QString::fromStdString(std::string(testing::kWorldFabricLoader));
    const std::string profile_path = "/v2/versions/loader/" + game_version + "/" +
                                     loader_version.toStdString() + "/profile/json";
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    world.server().set_handler(profile_path, [released, profile = world.file(profile_path)](
                                                 const testing::ServerRequest&) {
      testing::CannedResponse res;
      if (released.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        res.status = 503;
      }
      res.set_content(profile, "application/json");
      return res;
    });
    const QStringList cards_before = testing::visible_names(launcher.window(), "instance-card-");
    const QString name = QStringLiteral("Мой Фабрик");
    QVERIFY(launcher.click("add-local-instance"));
    QVERIFY(launcher.await_item("create-local-dialog"));
    QVERIFY(launcher.type_into("create-local-name", name));
    QVERIFY(launcher.await("the latest release preselected", [&] {
      return launcher.shown_property("create-local-game-version-open", "text").toString() ==
             QString::fromStdString(game_version);
    }));
    QVERIFY(launcher.click("create-local-loader-fabric"));
    QVERIFY(launcher.click("create-local-loader-version-open"));
    QVERIFY(launcher.click("create-local-loader-version-option-" + loader_version));
    QVERIFY(launcher.await("the loader version chosen", [&] {
      return launcher.shown_property("create-local-loader-version-open", "text").toString() ==
             loader_version;
    }));
    QString folder;
    for (const QString& text :
         Launcher::texts_under(find_visible(launcher.window(), "create-local-dialog"))) {
      if (text.startsWith("Folder name: ")) folder = text.mid(QString("Folder name: ").size());
    }
    QVERIFY(!folder.isEmpty());
    QVERIFY(launcher.click("submit-create-local"));
    // The local group is the list's last; the list makes only the rows in
    // sight, so the new card is looked for there.
    auto to_end = [&] {
      if (QQuickItem* list = find_visible(launcher.window(), "instances-list")) {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
      }
    };
    QString local;
    QVERIFY(launcher.await("the new card", [&] {
      to_end();
      if (find_visible(launcher.window(), "create-local-dialog")) return false;
      for (const QString& card_name :
           testing::visible_names(launcher.window(), "instance-card-local")) {
        if (!cards_before.contains(card_name))
          local = card_name.mid(QString("instance-card-").size());
      }
      return !local.isEmpty();
    }));
    // It is known by the folder the dialog showed.
    QVERIFY(launcher.await("the card named by its folder", [&] {
      to_end();
      QQuickItem* card = find_visible(launcher.window(), "instance-card-" + local);
      return card && Launcher::texts_under(card).contains(folder);
    }));
    QVERIFY(launcher.await("its progress rows", [&] {
      to_end();
      QQuickItem* rows = find_visible(launcher.window(), "progress-" + local);
      return rows && !Launcher::texts_under(rows).isEmpty();
    }));
    release->set_value();
    auto local_pill = [&] {
      to_end();
      return launcher.shown_property("instance-card-" + local, "pillLabel").toString();
    };
    QVERIFY(launcher.await(
        "the local instance running by itself",
        [&] { return local_pill() == "Running" || local_pill() == "Failed"; }, kInstallLimitMs));
    QCOMPARE(local_pill(), QString("Running"));
    QVERIFY(launcher.await(
        "the local game's end", [&] { return local_pill() == "Installed"; }, kInstallLimitMs));
    QVERIFY(launcher.await_item("play-" + local));
    QVERIFY(fs::is_directory(launcher.data() / "instances" / folder.toStdString()));
    QCOMPARE(testing::arg_after(read_text(game_log), "--username").value_or(""),
             std::string("Игрок"));

    // 9. Settings. Russian: every shown label follows, the panel's and the
    // page's behind it.
    QVERIFY(launcher.click("open-settings"));
    QVERIFY(launcher.await_item("settings-panel"));
    QVERIFY(launcher.click("language-ru"));
    QVERIFY(launcher.await("the window in Russian", [&] {
      const QStringList texts = launcher.shown_texts();
      for (const char* english : {"Settings", "Play", "Accounts", "Refresh", "Language",
                                  "Delete all launcher data", "Installed"}) {
        if (texts.contains(english)) return false;
      }
      for (const QString& russian : {QStringLiteral("Настройки"), QStringLiteral("Играть"),
                                     QStringLiteral("Язык"), QStringLiteral("Удалить")}) {
        if (!texts.contains(russian)) return false;
      }
      return true;
    }));
    QVERIFY(!find_visible(launcher.window(), "language-ru")->isEnabled());
    QVERIFY(find_visible(launcher.window(), "language-en")->isEnabled());

    // Deleting everything takes a second click; then only the logs are
    // left and the launcher restarts once.
    QVERIFY(launcher.click("delete-all-launcher-data"));
    QVERIFY(launcher.await("the second click asked for", [&] {
      QQuickItem* panel = find_visible(launcher.window(), "settings-panel");
      return panel && Launcher::texts_under(panel).contains(
                          QStringLiteral("Нажмите ещё раз, чтобы удалить всё"));
    }));
    QVERIFY(fs::exists(launcher.data() / "instances"));
    QCOMPARE(launcher.handlers().restarts.load(), 0);
    QVERIFY(launcher.click("delete-all-launcher-data"));
    auto left = [&] {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(launcher.data())) {
        names.push_back(entry.path().filename().string());
      }
      return names;
    };
    QVERIFY(launcher.await("everything but the logs deleted and a restart", [&] {
      return launcher.handlers().restarts.load() == 1 && left() == std::vector<std::string>{"logs"};
    }));
    testing::process_for(200);
    QCOMPARE(launcher.handlers().restarts.load(), 1);
    QVERIFY(left() == std::vector<std::string>{"logs"});
  }
};

}  // namespace korvel

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  korvel::WorldWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "world_window_qt_test.moc"
