/*
 * Walks the launcher's window through a fixed table of steps, waiting after each action for the
 * window or the disk to show its effect. run() picks a step from the table; the check macros turn
 * the first miss into failure text and a false return. Steps build on one another: accounts added
 * early name the later runs, instances installed in the middle are reopened for their details, and
 * the last step flips the language and deletes the data. Two handshakes fix the timing: gates hold
 * back server answers until something has been seen, and the fake_mode and fake_release files keep
 * the game running until the step lets it end.
 */
#include "testing/world/journey/journey.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>

#include "backend/launch/game_process.hpp"
#include "backend/launcher_settings.hpp"
#include "testing/auth/telegram_server.hpp"
#include "testing/files.hpp"
#include "testing/game_output.hpp"
#include "testing/log_capture.hpp"
#include "testing/qt_support.hpp"
#include "testing/world/world_backend.hpp"

namespace korvel::testing {

namespace fs = std::filesystem;

namespace {

// The overloads let JOURNEY_EQ print either side of a comparison. Strings are quoted, so an empty
// one shows as "" in the failure; a type with no overload here needs one before it can be
// compared.
QString describe(const QString& s) { return "\"" + s + "\""; }
QString describe(const std::string& s) { return "\"" + QString::fromStdString(s) + "\""; }
QString describe(int n) { return QString::number(n); }

}  // namespace

// A failed check ends its step; the step's failure names it.
#define JOURNEY_CHECK(condition) \
  if (!(condition)) return fail(#condition, __LINE__)
// The detail is evaluated only when the condition has failed, so it may be costly, such as a whole
// game log. Like the other checks it returns from the enclosing function, so it belongs in the
// step's own body, not in a lambda passed to await().
#define JOURNEY_CHECK2(condition, detail) \
  if (!(condition)) return fail(QString(#condition ": ") + (detail), __LINE__)
// Binds both sides to references first, so each expression runs once even though it is used for
// the test and again for the message. With pill() reading the live window, a second evaluation
// could print a value other than the one that failed.
#define JOURNEY_EQ(actual, expected)                                                           \
  do {                                                                                         \
    const auto& a_ = (actual);                                                                 \
    const auto& e_ = (expected);                                                               \
    if (!(a_ == e_)) {                                                                         \
      return fail(QString(#actual " is ") + describe(a_) + ", not " + describe(e_), __LINE__); \
    }                                                                                          \
  } while (false)

// --- Gate and HeldPath -----------------------------------------------------

void Gate::open() {
  // A promise accepts one value, and a second set_value() throws. The flag makes a repeated open()
  // harmless, which matters because the destructor calls it again after an explicit release.
  if (!open_) promise_->set_value();
  open_ = true;
}

// Reads the file's bytes now and leaves a handler that owns copies of all it needs, so it can
// answer after this object is gone. Once the gate has opened, the future stays ready and later
// requests for the path are answered without a wait.
HeldPath::HeldPath(TestWorld& world, const std::string& path, std::string type) {
  // The waiter is a shared_future captured by value: several requests may wait on it at once, and
  // none of them refers back to the gate.
  world.server().set_handler(
      path, [released = gate_.waiter(), bytes = world.file(path), type](const ServerRequest&) {
        CannedResponse res;
        // Bounds the wait, so a step that never releases the path gets a 503 after 30 seconds
        // instead of tying up the request for good.
        if (released.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
          res.status = 503;
        }
        res.set_content(bytes, type);
        return res;
      });
}

// --- Journey ----------------------------------------------------------------

const std::vector<Journey::Step>& Journey::steps() {
  // Order is part of the contract. Details reopens the vanilla and Fabric instances installed
  // before it, the local instance runs under the nickname added in the third step, and settings
  // must stay last because it wipes the instances and changes the language.
  static const std::vector<Step> kSteps = {
      {"first-start", &Journey::first_start},
      {"add-backend", &Journey::add_backend},
      {"offline-account", &Journey::add_offline_account},
      {"telegram-sign-in", &Journey::telegram_sign_in},
      {"install-fabric", &Journey::install_fabric},
      {"play-vanilla", &Journey::install_and_play_vanilla},
      {"details", &Journey::details},
      {"local-instance", &Journey::add_local_instance},
      {"settings", &Journey::settings},
  };
  return kSteps;
}

// Holds references to the world and the launcher, so both must outlive the journey. The three
// world keys are converted once here because they are the suffixes of the item names the steps
// look up.
Journey::Journey(TestWorld& world, WindowLauncher& launcher, bool russian, Hook hook)
    : world_(world), launcher_(launcher), russian_(russian), hook_(std::move(hook)) {
  vanilla_ = QString::fromStdString(world.key(kWorldVanilla));
  fabric_ = QString::fromStdString(world.key(kWorldFabric));
  secured_ = QString::fromStdString(world.key(kWorldMicrosoft));
}

// Clears the previous failure first, so failure() speaks only of the latest step. An index past
// the table makes at() throw std::out_of_range rather than return false.
bool Journey::run(std::size_t index) {
  failure_.clear();
  return (this->*steps().at(index).run)();
}

// Picks by russian_, which settings() flips, so the result is right only for the moment of the
// call: a string fetched before the switch stays in the old language. The explicit size is needed
// because a string_view need not end in a zero byte.
QString Journey::text(std::string_view ru, std::string_view en) const {
  return QString::fromUtf8(russian_ ? ru.data() : en.data(),
                           static_cast<qsizetype>(russian_ ? ru.size() : en.size()));
}

// The card's status label as displayed, so it is already translated; compare it with a value from
// text(), not with a fixed word.
QString Journey::pill(const QString& key) const {
  return launcher_.shown_property("instance-card-" + key, "pillLabel").toString();
}

// Returns false in every case so that a check can record the reason and leave the step in one
// statement.
bool Journey::fail(const QString& what, int line) {
  failure_ = QString("journey.cpp:%1: %2").arg(line).arg(what);
  return false;
}

// 1. First start: the update check, then the main view.
bool Journey::first_start() {
  QQuickWindow* window = launcher_.window();
  // Either page may be the first one seen: a quick update check can reach the main view before the
  // first look. Waiting for the update page alone would then time out.
  JOURNEY_CHECK(launcher_.await("the update page or the main view", [&] {
    return find_visible(window, "update-page") || find_visible(window, "main-view");
  }));
  if (find_visible(window, "update-page")) moment("update-page");
  JOURNEY_CHECK(launcher_.await_item("main-view"));
  JOURNEY_CHECK(fs::exists(launcher_.data() / "data_format"));
  // The built-in backend, where nothing listens, shows as offline.
  const QString offline = text("офлайн", "offline");
  JOURNEY_CHECK(launcher_.await("the built-in backend offline", [&] {
    // builtin_ stops at the colon before the port, so the group is found by the start of its name
    // whatever port the built-in address carries.
    for (const QString& name : visible_names(window, builtin_)) {
      if (launcher_.shown_property(name, "stateText").toString() == offline) return true;
    }
    return false;
  }));
  return true;
}

// 2. The world's backend added by its manifest URL: its row, and its three
// cards under its label.
bool Journey::add_backend() {
  // Two forms of the address are in play: manifest_url() is what gets typed, while as_str() is
  // what the item names of the row and the group are built from.
  const QString manifest = QString::fromStdString(world_.manifest().as_str());
  JOURNEY_CHECK(launcher_.click("open-backends"));
  JOURNEY_CHECK(
      launcher_.type_into("manifest-url-input", QString::fromStdString(world_.manifest_url())));
  JOURNEY_CHECK(launcher_.click("backend-panel-add"));
  JOURNEY_CHECK(launcher_.await_item("backend-panel-remove-" + manifest));
  moment("backends-panel");
  JOURNEY_CHECK(launcher_.click("close-backend-settings"));
  const QString group = "instance-group-backend:" + manifest;
  JOURNEY_CHECK(launcher_.await_item(group));
  for (const QString& key : {vanilla_, fabric_, secured_}) {
    JOURNEY_CHECK2(launcher_.await_item("instance-card-" + key), key);
  }
  // Its label is its own, not the built-in backend's.
  const QString label = launcher_.shown_property(group, "title").toString();
  JOURNEY_CHECK(!label.isEmpty());
  // Comparing with each built-in group shown catches a new backend that has merely taken over the
  // existing label.
  for (const QString& name : visible_names(launcher_.window(), builtin_)) {
    JOURNEY_CHECK2(launcher_.shown_property(name, "title").toString() != label, label);
  }
  JOURNEY_CHECK(launcher_.await_item("install-" + vanilla_));
  JOURNEY_CHECK(launcher_.await_item("install-" + fabric_));
  // The third instance must offer to add an account in place of a plain install button. At this
  // point no step has added any account.
  JOURNEY_CHECK(launcher_.await_item("add-account-install-" + secured_));
  JOURNEY_CHECK(!find_visible(launcher_.window(), "install-" + secured_));
  return true;
}

// 3. An offline account with a Cyrillic nickname: listed, and named on the
// cards.
bool Journey::add_offline_account() {
  JOURNEY_CHECK(launcher_.click("open-accounts"));
  JOURNEY_CHECK(launcher_.type_into("offline-nickname-input", nickname_));
  JOURNEY_CHECK(launcher_.click("settings-add-offline"));
  // The panel is looked up afresh on each try and tested for null, since it may not be visible yet
  // or may have been replaced.
  JOURNEY_CHECK(launcher_.await("the account listed", [&] {
    QQuickItem* panel = find_visible(launcher_.window(), "accounts-panel");
    return panel && WindowLauncher::texts_under(panel).contains(nickname_);
  }));
  moment("accounts-panel");
  JOURNEY_CHECK(launcher_.click("close-accounts"));
  JOURNEY_CHECK(launcher_.await("the cards naming the account", [&] {
    return launcher_.shown_property("instance-card-" + vanilla_, "accountText").toString() ==
               nickname_ &&
           launcher_.shown_property("instance-card-" + fabric_, "accountText").toString() ==
               nickname_;
  }));
  return true;
}

// 4. A Telegram account from the advanced overlay, the bot holding its
// answer until the link and its QR have been seen.
bool Journey::telegram_sign_in() {
  Gate answer;
  // The handler stays installed after this step returns, so it captures the waiter by value and
  // not the local gate. If a check fails early, the gate's destructor opens it and a waiting poll
  // is let go at once.
  world_.telegram().on_poll = [answered = answer.waiter()](int, CannedResponse& res) {
    if (answered.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      res.status = 503;
      return;
    }
    res.set_content(R"({"user":{"access_token":"tg-token"}})", "application/json");
  };
  QQuickWindow* window = launcher_.window();
  JOURNEY_CHECK(launcher_.click("open-accounts"));
  JOURNEY_CHECK(launcher_.click("settings-add-account-advanced"));
  JOURNEY_CHECK(launcher_.type_into("telegram-base-url-input",
                                    QString::fromStdString(world_.server().url("/tg"))));
  moment("advanced-accounts");
  JOURNEY_CHECK(launcher_.click("settings-add-telegram"));
  // Neither the link nor the QR can be missed: the bot's answer is held by the gate, so the
  // sign-in cannot complete and close the panel before both have been seen.
  JOURNEY_CHECK(launcher_.await("the sign-in link and its QR", [&] {
    QQuickItem* panel = find_visible(window, "sign-in-panel");
    return panel && find_visible(window, "auth-qr-image") &&
           WindowLauncher::texts_under(panel).join("\n").contains("/korvel_bot?start=code1");
  }));
  moment("sign-in-panel");
  if (hook_) {
    // The advanced overlay lies over the sign-in panel: closed, as a
    // player would, for a picture of the link and its QR.
    JOURNEY_CHECK(launcher_.click("close-advanced-accounts"));
    JOURNEY_CHECK(launcher_.await_item("auth-qr-image"));
    moment("sign-in-qr");
  }
  answer.open();
  // Requires both the sign-in panel's disappearance and the new name in the list, because either
  // could come first.
  JOURNEY_CHECK(launcher_.await("the sign-in panel gone and the bot's player listed", [&] {
    QQuickItem* panel = find_visible(window, "accounts-panel");
    return !find_visible(window, "sign-in-panel") && panel &&
           WindowLauncher::texts_under(panel).contains("Steve");
  }));
  moment("signed-in");
  // Its token is shown nowhere.
  JOURNEY_CHECK(!launcher_.shown_texts().join("\n").contains("tg-token"));
  // Closed only if still open: with a hook the overlay was already closed for the picture, without
  // one it still covers the accounts panel.
  if (find_visible(window, "advanced-accounts-panel")) {
    JOURNEY_CHECK(launcher_.click("close-advanced-accounts"));
  }
  JOURNEY_CHECK(launcher_.click("close-accounts"));
  return true;
}

// 5. The Fabric-shaped instance installed from its card, the launch
// afterwards switched off while it runs: its rows' counts move, and it ends
// installed with the optional set off and the configs edited.
bool Journey::install_fabric() {
  const QString card = "instance-card-" + fabric_;
  // For a picture of the rows at work, one mod's download waits for it.
  std::optional<HeldPath> held;
  // Only the file name of the first mod goes into the path, so "a/b.jar" would be held at
  // "/mods/b.jar". The optional is needed because the gate inside can be neither copied nor
  // assigned; leaving it empty means no download is held.
  if (hook_)
    held.emplace(world_, "/mods/" + fs::path(world_.fabric().mods.front()).filename().string(),
                 "application/octet-stream");
  JOURNEY_CHECK(launcher_.click("install-" + fabric_));
  // Clicked after the install has begun, and the wait that follows confirms that the box is shown
  // and clear before progress is watched.
  JOURNEY_CHECK(launcher_.click("launch-after-install-" + fabric_));
  JOURNEY_CHECK(launcher_.await("launch after install unticked", [&] {
    return launcher_.shown_property(card, "laiShown").toBool() &&
           !launcher_.shown_property(card, "laiChecked").toBool();
  }));
  const QString installed = text("Установлен", "Installed");
  const QString failed = text("Ошибка", "Failed");
  // Collects each different progress text once, in order of appearance. Seeing "1/5" twice adds
  // one entry; "1/5" and then "2/5" gives the two entries that the check after the wait demands as
  // proof of movement.
  QStringList counts;
  bool ticked_again = false;
  JOURNEY_CHECK(launcher_.await(
      "the Fabric instance installed",
      [&] {
        if (QQuickItem* rows = find_visible(launcher_.window(), "progress-" + fabric_)) {
          for (const QString& t : WindowLauncher::texts_under(rows)) {
            // Matches a count with an optional decimal part and optional single spaces around the
            // slash, such as "3/10" or "12.5 / 40". Rows without such a pair are ignored.
            if (t.contains(QRegularExpression("\\d+(\\.\\d+)? ?/ ?\\d+")) && !counts.contains(t)) {
              counts << t;
              // The first count is the cue to take the picture and only then release the mod.
              // Released earlier, the install could finish before the picture; not released, it
              // would stall until the handler's own time limit.
              if (counts.size() == 1 && held) {
                moment("installing");
                held->release();
              }
            }
          }
        }
        if (launcher_.shown_property(card, "laiShown").toBool()) {
          // Unticked for as long as it is shown.
          if (launcher_.shown_property(card, "laiChecked").toBool()) {
            // Ends the wait at once, as a box ticked again has already failed the step; the flag
            // carries that out of the lambda, where the check can return.
            ticked_again = true;
            return true;
          }
        }
        // A failed install also ends the wait, so the comparison below names the wrong label
        // straight away instead of after the two-minute limit.
        return pill(fabric_) == installed || pill(fabric_) == failed;
      },
      kJourneyInstallLimitMs));
  JOURNEY_CHECK(!ticked_again);
  JOURNEY_EQ(pill(fabric_), installed);
  JOURNEY_CHECK2(counts.size() >= 2, counts.join(" | "));
  JOURNEY_CHECK(find_visible(launcher_.window(), "play-" + fabric_));
  const auto& layout = world_.fabric();
  const fs::path inst = launcher_.data() / "instances" / std::string(kWorldFabric);
  const fs::path game = inst / "minecraft";
  JOURNEY_CHECK(!layout.optional_mods.empty());
  // Jars of the set that is off must be absent from the game's mods yet present in optional_mods
  // beside the game folder, which is where details() expects to switch them on from.
  for (const auto& jar : layout.optional_mods) {
    JOURNEY_CHECK2(!fs::exists(game / "mods" / jar), QString::fromStdString(jar));
    JOURNEY_CHECK2(fs::exists(inst / "optional_mods" / jar), QString::fromStdString(jar));
  }
  // The whole file is compared, so comments, blank lines and the order of keys must survive the
  // edit along with the changed values.
  JOURNEY_EQ(read_text(game / layout.toml_config),
             std::string("# World mod settings\n[general]\nenabled = true # keep this "
                         "comment\nrender = 12\n\n[extra]\nname = \"world\"\n"));
  JOURNEY_EQ(read_text(game / layout.properties_config),
             std::string("# client settings\nfancy=false\nmax-fps=120\nlang=en_us\n"));
  return true;
}

// 6. The vanilla-shaped instance installed and, launch afterwards left on,
// played: Running, then the end; the game got the nickname, and the
// launcher's log never held its token.
bool Journey::install_and_play_vanilla() {
  // Created before the install is clicked, so that it also catches the launch that follows without
  // another click.
  LogCapture log;
  // The game runs until released, so its "Running" cannot pass unseen.
  const fs::path vanilla_game =
      launcher_.data() / "instances" / std::string(kWorldVanilla) / "minecraft";
  // The folder is made ahead of the install, because the game starts by itself afterwards and must
  // find its mode file already there.
  fs::create_directories(vanilla_game);
  write_text(vanilla_game / "fake_mode", "wait fake_release");
  JOURNEY_CHECK(launcher_.click("install-" + vanilla_));
  const QString running = text("Запущен", "Running");
  const QString installed = text("Установлен", "Installed");
  // Nothing clicks play here: reaching this label depends on launch after install having been left
  // on.
  JOURNEY_CHECK(launcher_.await(
      "the vanilla instance running", [&] { return pill(vanilla_) == running; },
      kJourneyInstallLimitMs));
  moment("running");
  write_text(vanilla_game / "fake_release", "");
  // The game's end: installed again, ready to play.
  JOURNEY_CHECK(launcher_.await(
      "the vanilla game's end", [&] { return pill(vanilla_) == installed; },
      kJourneyInstallLimitMs));
  JOURNEY_CHECK(launcher_.await_item("play-" + vanilla_));
  const std::string out = read_text(launcher_.data() / "logs" / std::string(kGameLogFile));
  // A missing argument becomes an empty string, so it fails as an ordinary mismatch instead of
  // reading an empty optional.
  JOURNEY_EQ(arg_after(out, "--username").value_or(""), std::string("Игрок"));
  JOURNEY_CHECK(out.find("waiting") != std::string::npos);
  const auto token = arg_after(out, "--accessToken");
  // Must come before the token is dereferenced below. An empty token is refused too, since
  // searching the log for it would prove nothing.
  JOURNEY_CHECK2(token && !token->empty(), QString::fromStdString(out));
  // (An offline token is short, so it is looked for where it would stand.)
  const std::string shown_token = "\"--accessToken\", \"" + *token + "\"";
  // Guards against an empty success: if the log held no command line at all, no message would show
  // the token either. At least one masked pair must be found.
  bool masked = false;
  for (const auto& message : log.messages()) {
    JOURNEY_CHECK2(message.find(shown_token) == std::string::npos, QString::fromStdString(message));
    masked |= message.find("\"--accessToken\", \"***\"") != std::string::npos;
  }
  JOURNEY_CHECK(masked);
  return true;
}

// 7. Details. The Fabric instance's optional set switched on: its jars
// reach the game's mods. The vanilla instance's memory and collector reach
// its next run, and a run that sleeps is stopped from the details.
bool Journey::details() {
  QQuickWindow* window = launcher_.window();
  const fs::path fabric_game =
      launcher_.data() / "instances" / std::string(kWorldFabric) / "minecraft";
  const QString optional_set =
      "optional-mod-set-" + fabric_ + "-" + QString::fromStdString(world_.fabric().optional_set);
  JOURNEY_CHECK(launcher_.click("settings-" + fabric_));
  JOURNEY_CHECK(launcher_.await_item("instance-details"));
  // The set must start switched off, otherwise the click below would turn it off and the wait for
  // its jars would test the wrong direction.
  JOURNEY_CHECK(!launcher_.shown_property(optional_set, "checked").toBool());
  JOURNEY_CHECK(launcher_.click(optional_set));
  // Waits for the files as well as the checkbox, since the box alone would not prove that the jars
  // had been moved into place.
  JOURNEY_CHECK(launcher_.await("the optional set's jars in mods", [&] {
    for (const auto& jar : world_.fabric().optional_mods) {
      if (!fs::exists(fabric_game / "mods" / jar)) return false;
    }
    return launcher_.shown_property(optional_set, "checked").toBool();
  }));
  moment("fabric-details");
  JOURNEY_CHECK(launcher_.click("close-instance-details"));

  JOURNEY_CHECK(launcher_.click("settings-" + vanilla_));
  JOURNEY_CHECK(launcher_.await_item("instance-details"));
  JOURNEY_CHECK(launcher_.type_into("memory-input", "3072"));
  JOURNEY_CHECK(launcher_.click("save-memory-" + vanilla_));
  const QString effective = text("Текущая память: 3072 МБ", "Effective memory: 3072 MB");
  JOURNEY_CHECK(launcher_.await("the memory saved", [&] {
    QQuickItem* details = find_visible(window, "instance-details");
    return details && WindowLauncher::texts_under(details).contains(effective);
  }));
  // (Its Java is 17, so ZGC is not offered; no collector at all differs
  // from the default G1GC.)
  JOURNEY_CHECK(!find_visible(window, "jvm-gc-args-zgc-" + vanilla_));
  JOURNEY_CHECK(launcher_.click("jvm-gc-args-none-" + vanilla_));
  // The chosen option is the one whose button is disabled, so the choice has taken effect when
  // "none" is disabled and the default can be clicked again.
  JOURNEY_CHECK(launcher_.await("no collector chosen", [&] {
    QQuickItem* none = find_visible(window, "jvm-gc-args-none-" + vanilla_);
    QQuickItem* fallback = find_visible(window, "jvm-gc-args-default-" + vanilla_);
    return none && fallback && !none->isEnabled() && fallback->isEnabled();
  }));
  moment("vanilla-details");
  const fs::path game_log = launcher_.data() / "logs" / std::string(kGameLogFile);
  // Removes the previous run's output, so the options read further down can only come from the run
  // started here.
  fs::remove(game_log);
  const QString running = text("Запущен", "Running");
  const QString installed = text("Установлен", "Installed");
  // The game runs until released, so its "Running" cannot pass unseen.
  const fs::path vanilla_game =
      launcher_.data() / "instances" / std::string(kWorldVanilla) / "minecraft";
  const fs::path release = vanilla_game / "fake_release";
  // The release file from the earlier vanilla run is still in this folder. Left there, it would
  // let the new game end at once, perhaps before its running label was seen.
  fs::remove(release);
  write_text(vanilla_game / "fake_mode", "wait fake_release");
  JOURNEY_CHECK(launcher_.click("detail-play-" + vanilla_));
  JOURNEY_CHECK(launcher_.await("the second run", [&] { return pill(vanilla_) == running; }));
  write_text(release, "");
  // Waits for the play button as well as the label, because the next run is started by clicking
  // that button.
  JOURNEY_CHECK(launcher_.await("the second run's end", [&] {
    return pill(vanilla_) == installed && find_visible(window, "detail-play-" + vanilla_);
  }));
  {
    const std::string log = read_text(game_log);
    // Each reported option is compared whole: a memory of 3072 must arrive as exactly -Xmx3072M,
    // and a longer option that merely contains the text does not count.
    const auto jvm = lines_of(log, "jvm: ");
    auto has = [&](const std::string& option) {
      return std::find(jvm.begin(), jvm.end(), option) != jvm.end();
    };
    JOURNEY_CHECK2(has("-Xmx3072M"), QString::fromStdString(log));
    JOURNEY_CHECK2(!has("-XX:+UseG1GC"), QString::fromStdString(log));
    JOURNEY_CHECK2(!has("-XX:+UseZGC"), QString::fromStdString(log));
  }

  // A run that sleeps, stopped from the details: the card shows the end.
  fs::remove(release);
  // In this mode no release file is written, so the run is ended by the kill button and not by the
  // test's usual signal.
  write_text(vanilla_game / "fake_mode", "sleep");
  fs::remove(game_log);
  JOURNEY_CHECK(launcher_.click("detail-play-" + vanilla_));
  JOURNEY_CHECK(launcher_.await("the game sleeping", [&] {
    // The label alone could be ahead of the game's output. Waiting for the word in the log means
    // the game has really started before its process id is read.
    return pill(vanilla_) == running && read_text(game_log).find("sleeping") != std::string::npos;
  }));
  moment("vanilla-running");
  const auto pids = lines_of(read_text(game_log), "pid: ");
  JOURNEY_CHECK(!pids.empty());
  const int pid = std::atoi(pids.at(0).c_str());
  // atoi() gives 0 for text that is not a number, and kill() takes 0 or a negative value to mean a
  // group of processes, so such a value must not reach the probe below.
  JOURNEY_CHECK(pid > 0);
  JOURNEY_CHECK(launcher_.click("detail-kill-" + vanilla_));
  JOURNEY_CHECK(launcher_.await("the stopped game's end", [&] {
    return pill(vanilla_) == installed && find_visible(window, "detail-play-" + vanilla_);
  }));
  // Signal 0 delivers nothing and only asks whether the process exists. A process that has exited
  // but has not been reaped still exists, so this can take longer than the card's label.
  JOURNEY_CHECK(launcher_.await("the game process gone", [&] { return ::kill(pid, 0) != 0; }));
  JOURNEY_CHECK(launcher_.click("close-instance-details"));
  JOURNEY_CHECK(launcher_.await_item("play-" + vanilla_));
  return true;
}

// 8. A local Fabric instance named in Cyrillic, on the preselected game
// version and the loader version the world lists. Fabric's profile is held
// until its progress rows have been seen.
bool Journey::add_local_instance() {
  QQuickWindow* window = launcher_.window();
  const std::string game_version = "1.21.4";
  const QString loader_version = QString::fromStdString(std::string(kWorldFabricLoader));
  const std::string profile_path =
      "/v2/versions/loader/" + game_version + "/" + loader_version.toStdString() + "/profile/json";
  // Set up before the dialog opens, so the profile request cannot slip past it. It stays held
  // until the mode file has been written; an early return releases it through the gate's
  // destructor.
  HeldPath profile(world_, profile_path, "application/json");
  // The cards seen beforehand, so the new one can be told from any local card already in view.
  const QStringList cards_before = visible_names(window, "instance-card-");
  const QString name = QStringLiteral("Мой Фабрик");
  JOURNEY_CHECK(launcher_.click("add-local-instance"));
  JOURNEY_CHECK(launcher_.await_item("create-local-dialog"));
  JOURNEY_CHECK(launcher_.type_into("create-local-name", name));
  JOURNEY_CHECK(launcher_.await("the latest release preselected", [&] {
    return launcher_.shown_property("create-local-game-version-open", "text").toString() ==
           QString::fromStdString(game_version);
  }));
  // Chosen before the loader version list is opened, which is then expected to offer Fabric's
  // versions.
  JOURNEY_CHECK(launcher_.click("create-local-loader-fabric"));
  JOURNEY_CHECK(launcher_.click("create-local-loader-version-open"));
  moment("loader-versions");
  JOURNEY_CHECK(launcher_.click("create-local-loader-version-option-" + loader_version));
  JOURNEY_CHECK(launcher_.await("the loader version chosen", [&] {
    return launcher_.shown_property("create-local-loader-version-open", "text").toString() ==
           loader_version;
  }));
  moment("create-dialog");
  const QString folder_label = text("Имя папки: ", "Folder name: ");
  QString folder;
  for (const QString& t :
       WindowLauncher::texts_under(find_visible(window, "create-local-dialog"))) {
    // Takes whatever follows the translated label as the folder name. It is read from the dialog
    // because the name typed is Cyrillic and the folder on disk need not be spelled the same; the
    // paths below rely on it.
    if (t.startsWith(folder_label)) folder = t.mid(folder_label.size());
  }
  JOURNEY_CHECK(!folder.isEmpty());
  JOURNEY_CHECK(launcher_.click("submit-create-local"));
  // The local group is the list's last; the list makes only the rows in
  // sight, so the new card is looked for there.
  auto to_end = [&] {
    if (QQuickItem* list = find_visible(window, "instances-list")) {
      QMetaObject::invokeMethod(list, "positionViewAtEnd");
    }
  };
  // Scrolls on every try, since the list can grow between tries. The dialog must have closed
  // first, and local_ stays empty, keeping the wait going, until a card turns up that was not
  // there before.
  JOURNEY_CHECK(launcher_.await("the new card", [&] {
    to_end();
    if (find_visible(window, "create-local-dialog")) return false;
    for (const QString& card_name : visible_names(window, "instance-card-local")) {
      // Strips only "instance-card-", so a card "instance-card-local-x" yields the key "local-x".
      // The word "local" belongs to the key and is needed to build the other item names.
      if (!cards_before.contains(card_name))
        local_ = card_name.mid(QString("instance-card-").size());
    }
    return !local_.isEmpty();
  }));
  // It is known by the folder the dialog showed.
  JOURNEY_CHECK(launcher_.await("the card named by its folder", [&] {
    to_end();
    QQuickItem* card = find_visible(window, "instance-card-" + local_);
    return card && WindowLauncher::texts_under(card).contains(folder);
  }));
  // The held profile keeps the install unfinished, so the rows remain long enough to be seen.
  JOURNEY_CHECK(launcher_.await("its progress rows", [&] {
    to_end();
    QQuickItem* rows = find_visible(window, "progress-" + local_);
    return rows && !WindowLauncher::texts_under(rows).isEmpty();
  }));
  moment("local-installing");
  // The game runs until released, so its "Running" cannot pass unseen.
  const fs::path local_dir = launcher_.data() / "instances" / folder.toStdString();
  // The launcher itself must have made this folder by now. Checking before create_directories()
  // matters, as that call would create it and hide its absence.
  JOURNEY_CHECK(fs::is_directory(local_dir));
  fs::create_directories(local_dir / "minecraft");
  write_text(local_dir / "minecraft" / "fake_mode", "wait fake_release");
  // Released only once the mode file is in place; otherwise the install could finish and start a
  // game that had no instruction to wait.
  profile.release();
  // Brings the card back into sight before reading its label, because a row scrolled out of view
  // may not exist to be read.
  auto local_pill = [&] {
    to_end();
    return pill(local_);
  };
  const QString running = text("Запущен", "Running");
  const QString failed = text("Ошибка", "Failed");
  const QString installed = text("Установлен", "Installed");
  JOURNEY_CHECK(launcher_.await(
      "the local instance running by itself",
      [&] { return local_pill() == running || local_pill() == failed; }, kJourneyInstallLimitMs));
  JOURNEY_EQ(local_pill(), running);
  write_text(local_dir / "minecraft" / "fake_release", "");
  JOURNEY_CHECK(launcher_.await(
      "the local game's end", [&] { return local_pill() == installed; }, kJourneyInstallLimitMs));
  JOURNEY_CHECK(launcher_.await_item("play-" + local_));
  JOURNEY_CHECK(fs::is_directory(launcher_.data() / "instances" / folder.toStdString()));
  const fs::path game_log = launcher_.data() / "logs" / std::string(kGameLogFile);
  JOURNEY_EQ(arg_after(read_text(game_log), "--username").value_or(""), std::string("Игрок"));
  JOURNEY_CHECK(read_text(game_log).find("waiting") != std::string::npos);
  return true;
}

// 9. Settings. The other language: every shown label follows, the panel's
// and the page's behind it. Then deleting everything takes a second click,
// leaves only the logs and restarts the launcher once.
bool Journey::settings() {
  QQuickWindow* window = launcher_.window();
  JOURNEY_CHECK(launcher_.click("open-settings"));
  JOURNEY_CHECK(launcher_.await_item("settings-panel"));
  moment("settings-panel");
  const QString switch_to = russian_ ? "language-en" : "language-ru";
  const QString switched_from = russian_ ? "language-ru" : "language-en";
  JOURNEY_CHECK(launcher_.click(switch_to));
  // Each label as {Russian, English}: those of the language left must all
  // be gone, those of the other shown.
  struct Label {
    std::string_view ru, en;
  };
  static constexpr Label kGone[] = {
      {"Настройки", "Settings"},   {"Играть", "Play"},
      {"Аккаунты", "Accounts"},    {"Обновить", "Refresh"},
      {"Язык", "Language"},        {"Удалить все данные лаунчера", "Delete all launcher data"},
      {"Установлен", "Installed"},
  };
  static constexpr Label kShown[] = {
      {"Настройки", "Settings"}, {"Играть", "Play"}, {"Язык", "Language"}, {"Удалить", "Delete"}};
  // Keeps the old language, since from the next line on text() answers in the new one. The search
  // for leftover labels needs the old.
  const bool was_russian = russian_;
  russian_ = !russian_;
  JOURNEY_CHECK(
      launcher_.await(was_russian ? "the window in English" : "the window in Russian", [&] {
        const QStringList texts = launcher_.shown_texts();
        // Texts are compared whole, not by parts: "Delete" in the second table must be a label of
        // its own and is not satisfied by "Delete all launcher data".
        for (const Label& l : kGone) {
          if (texts.contains(QString::fromUtf8(
                  was_russian ? l.ru.data() : l.en.data(),
                  static_cast<qsizetype>(was_russian ? l.ru.size() : l.en.size())))) {
            return false;
          }
        }
        for (const Label& l : kShown) {
          if (!texts.contains(text(l.ru, l.en))) return false;
        }
        return true;
      }));
  moment("language");
  // The language in use is the one whose button is disabled, so the two buttons must have changed
  // places.
  JOURNEY_CHECK(!find_visible(window, switch_to)->isEnabled());
  JOURNEY_CHECK(find_visible(window, switched_from)->isEnabled());

  JOURNEY_CHECK(launcher_.click("delete-all-launcher-data"));
  const QString again =
      text("Нажмите ещё раз, чтобы удалить всё", "Click again to delete everything");
  JOURNEY_CHECK(launcher_.await("the second click asked for", [&] {
    QQuickItem* panel = find_visible(window, "settings-panel");
    return panel && WindowLauncher::texts_under(panel).contains(again);
  }));
  moment("delete-armed");
  // The first click may only arm the button: the instances must still be on disk and no restart
  // requested.
  JOURNEY_CHECK(fs::exists(launcher_.data() / "instances"));
  JOURNEY_EQ(launcher_.handlers().restarts.load(), 0);
  JOURNEY_CHECK(launcher_.click("delete-all-launcher-data"));
  // Lists the top level of the data folder. The order of a directory listing is unspecified, which
  // does not matter here because the expected result has a single name.
  auto left = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(launcher_.data())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  };
  JOURNEY_CHECK(launcher_.await("everything but the logs deleted and a restart", [&] {
    return launcher_.handlers().restarts.load() == 1 && left() == std::vector<std::string>{"logs"};
  }));
  // Lets events run a little longer before looking again, so a second restart or a file written
  // back after the deletion would be noticed.
  process_for(200);
  JOURNEY_EQ(launcher_.handlers().restarts.load(), 1);
  JOURNEY_CHECK(left() == std::vector<std::string>{"logs"});
  return true;
}

}  // namespace korvel::testing
