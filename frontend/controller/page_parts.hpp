#pragma once
// The panels, dialogs and overlays of the instances page. Each is a part:
// a controller of its own, made once with the page from the list below and
// living as long as it. `InstancesPage.qml` builds each part's view once and
// shows it while the page's `shown` names it.
//
// Adding one is one line in `page_parts()` (page_parts.cpp):
//   {kAccountsPart, [](PageHost& h) { return std::make_unique<AccountsController>(h); }},
// and its view in `InstancesPage.qml` (its file in the module's list). Its
// QML reaches its controller as
// `Instances.accounts` (the page's properties `accounts`, `settings`,
// `backends`, `signIn`, `createDialog` and `details` name the parts below),
// the ten inputs as `Instances.inputs.<name>.text` / `.placeholder` /
// `.masked` with `Instances.setInputText(name, text)` on each edit, and
// clicks go to `Instances.click(id)`, which hands an id the page does not
// know to each part's `click` in list order.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frontend/page_host.hpp"

namespace korvel {

class PagePart : public QObject {
  Q_OBJECT

 public:
  // Draws again from the page's state; called after each render of the
  // page that follows a change of what the part reads, once the page has
  // done its bookkeeping.
  virtual void render() {}
  // The entities and inputs it reads (`PageReads`) beside the page's own
  // state and the settings.
  virtual unsigned reads() const { return 0; }
  // Runs the action of the part's shown control with the element id; false
  // when it has none.
  virtual bool click(const std::string& id) {
    (void)id;
    return false;
  }
  // The object the part's QML binds to as its controller.
  virtual QObject* object() { return this; }
};

// The names by which the page shows its parts; a side part shows while it
// is the page's side element, the others while their flag or entity says.
inline constexpr const char* kDetailsPart = "details";
inline constexpr const char* kBackendsPart = "backends";
inline constexpr const char* kAccountsPart = "accounts";
inline constexpr const char* kSettingsPart = "settings";
inline constexpr const char* kCreateLocalPart = "create-local";
inline constexpr const char* kSignInPart = "sign-in";
inline constexpr const char* kAdvancedAccountsPart = "advanced-accounts";

struct PagePartEntry {
  const char* name;
  // Empty for a view that works with another part's controller.
  std::function<std::unique_ptr<PagePart>(PageHost&)> make;
  // Drawn again also when only the task snapshot of the details' instance
  // changed (it shows that progress); the others wait for the next change
  // of anything else.
  bool shows_progress = false;
};

// In the order clicks are handed to them.
const std::vector<PagePartEntry>& page_parts();

// A part around a controller of its own kind, which its QML binds to.
template <class Controller>
class ControllerPart final : public PagePart {
 public:
  template <class... Args>
  explicit ControllerPart(Args&&... args) : controller_(std::forward<Args>(args)...) {}

  void render() override { controller_.render(); }
  unsigned reads() const override { return Controller::kReads; }
  bool click(const std::string& id) override {
    return controller_.click(QString::fromStdString(id));
  }
  QObject* object() override { return &controller_; }

 private:
  Controller controller_;
};

template <class Controller, class... Args>
std::unique_ptr<PagePart> make_part(PageHost& host, Args&&... args) {
  return std::make_unique<ControllerPart<Controller>>(host, std::forward<Args>(args)...);
}

}  // namespace korvel
