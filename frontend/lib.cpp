#include "frontend/lib.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickWindow>
#include <QScreen>
#include <string>

#include "frontend/controller/instances_page_controller.hpp"
#include "frontend/controller/main_view.hpp"
#include "frontend/controller/root.hpp"
#include "frontend/controller/shell.hpp"
#include "frontend/controller/update_page.hpp"
#include "frontend/items/auth_qr_image.hpp"
#include "frontend/items/shell_images.hpp"
#include "frontend/platform/fonts.hpp"
#include "frontend/platform/quit_action.hpp"
#include "frontend/platform/window_bounds.hpp"
#include "utils/fatal.hpp"

namespace korvel {
namespace {

constexpr const char* kMainQml = "qrc:/qt/qml/Korvel/Shell/Main.qml";

std::optional<DisplayGeometry> primary_display() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  QRect full = screen->geometry();
  QRect work = screen->availableGeometry();
  return DisplayGeometry{{static_cast<float>(full.width()), static_cast<float>(full.height())},
                         {static_cast<float>(work.x()), static_cast<float>(work.y()),
                          static_cast<float>(work.width()), static_cast<float>(work.height())}};
}

void quit_application() {
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                            Qt::QueuedConnection);
}

}  // namespace

Frontend::~Frontend() {
  // The QML goes first: it reads the singletons and the entities.
  engine_.reset();
  auth_qr_.reset();
  update_page_.reset();
  main_view_.reset();
  page_.reset();
  root_.reset();
  shell_.reset();
}

PageHost& Frontend::page_host() const { return *page_; }

std::unique_ptr<Frontend> start_frontend(FrontendStartData data, FrontendOptions options) {
  std::unique_ptr<Frontend> f(new Frontend());
  QuitFn quit = options.quit ? std::move(options.quit) : QuitFn(quit_application);

  // The kit: the window's identity and its font; the theme is dark always.
  // Wayland takes the id from the desktop file name, X11 from the
  // application name (the class of WM_CLASS): both name the menu entry, so
  // the windows group under it.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kApplicationId));
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationId));
  load_ui_fonts();

  // Alt+F4, wherever the focus is.
  f->quit_keys_ = std::make_unique<QuitKeyFilter>(quit);
  QCoreApplication::instance()->installEventFilter(f->quit_keys_.get());

  FrontendHandles handles =
      make_frontend_handles(std::move(data.data_dir), std::move(data.commands),
                            EntityOptions{options.link_image, options.notification_time_scale});
  f->page_handles_ = handles;

  std::optional<DisplayGeometry> display = primary_display();
  RectF32 bounds = main_window_bounds(display);
  SizeF32 minimum = main_window_minimum(display);

  f->shell_ = Shell::make(handles.settings);
  f->root_ = RootController::make(handles.update, handles.notifications, *f->shell_);
  f->page_ = InstancesPageController::make(
      handles, options.opener ? std::move(options.opener) : platform_system_opener());
  f->main_view_ = MainViewController::make(handles, *f->page_, *f->shell_);
  f->update_page_ = UpdatePageController::make(handles, *f->shell_);
  f->auth_qr_ = AuthQrImage::make(handles.auth);
  f->engine_ = std::make_unique<QQmlApplicationEngine>();
  QQmlApplicationEngine& engine = *f->engine_;
  // The module's QML types for QML made outside its folder too (Qt 6.4
  // does not look in the resources by default).
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  Shell::expose(engine, "korvelShell", f->shell_.get());
  Shell::expose(engine, "korvelRoot", f->root_.get());
  Shell::expose(engine, "korvelMainView", f->main_view_.get());
  Shell::expose(engine, "korvelUpdatePage", f->update_page_.get());
  Shell::expose(engine, "korvelAuthQr", f->auth_qr_.get());
  Shell::expose(engine, "korvelInstances", f->page_.get());
  engine.addImageProvider(QString::fromLatin1(kShellImageProvider), new ShellImageProvider());
  engine.addImageProvider(QString::fromLatin1(kAuthQrProvider), f->auth_qr_->make_provider());
  std::string errors;
  auto collect =
      QObject::connect(&engine, &QQmlEngine::warnings, [&errors](const QList<QQmlError>& list) {
        for (const auto& e : list) {
          errors += (errors.empty() ? ": " : "; ") + e.toString().toStdString();
        }
      });
  engine.setInitialProperties({{"x", static_cast<double>(bounds.x)},
                               {"y", static_cast<double>(bounds.y)},
                               {"width", static_cast<double>(bounds.width)},
                               {"height", static_cast<double>(bounds.height)},
                               {"minimumWidth", static_cast<int>(minimum.width)},
                               {"minimumHeight", static_cast<int>(minimum.height)}});
  // What the backend sent before the window existed, in order, before its
  // QML is made: the window opens on the page those events call for, with
  // no other page built and dropped on the way. Then the pump goes on from
  // the next one.
  EventReceiver events = std::move(data.events);
  drain_backend_events(events, handles, quit);
  f->page_->settle_placeholders();
  engine.load(QUrl(QString::fromLatin1(kMainQml)));
  QObject::disconnect(collect);
  auto roots = engine.rootObjects();
  f->window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
  if (!f->window_) fatal_error("failed to open main window" + errors);
  f->window_->requestActivate();
  f->page_->attach_window(f->window_);

  f->pump_ = std::make_unique<EventPump>(std::move(events), std::move(handles), quit);
  f->pump_->start();
  return f;
}

}  // namespace korvel
