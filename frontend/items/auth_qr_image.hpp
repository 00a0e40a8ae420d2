#pragma once
// The QR image of the running sign-in's link for QML: the provider serves
// `AuthSession`'s image under "image://authqr/{n}", a new n for each new
// image, so that an Image never shows one it has cached for an older link.

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <memory>
#include <mutex>

#include "frontend/entity/auth_session.hpp"

class QQmlEngine;
class QJSEngine;

namespace korvel {

inline constexpr const char* kAuthQrProvider = "authqr";

// The image now served and its key; shared with the provider, which the
// engine owns and may call from its loader thread.
struct ServedQrImage {
  std::mutex mutex;
  QString key;
  QImage image;
};

class AuthQrImageProvider : public QQuickImageProvider {
 public:
  explicit AuthQrImageProvider(std::shared_ptr<ServedQrImage> served)
      : QQuickImageProvider(QQuickImageProvider::Image), served_(std::move(served)) {}
  // The image at its own pixel size; a null image for any other key.
  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override;

 private:
  std::shared_ptr<ServedQrImage> served_;
};

class AuthQrImage : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AuthQr)
  QML_SINGLETON
  // "image://authqr/{n}" while the sign-in has an image, else empty.
  Q_PROPERTY(QString source READ source NOTIFY sourceChanged)

 public:
  static std::unique_ptr<AuthQrImage> make(std::shared_ptr<AuthSession> auth);
  // The instance made for the engine (see `Shell::expose`).
  static AuthQrImage* create(QQmlEngine* qml, QJSEngine* js);

  // A provider for the engine to own, registered as `kAuthQrProvider`.
  AuthQrImageProvider* make_provider() const { return new AuthQrImageProvider(served_); }

  QString source() const { return source_; }

 signals:
  void sourceChanged();

 private:
  explicit AuthQrImage(std::shared_ptr<AuthSession> auth)
      : auth_(std::move(auth)), served_(std::make_shared<ServedQrImage>()) {}
  void sync();

  std::shared_ptr<AuthSession> auth_;
  std::shared_ptr<ServedQrImage> served_;
  // The image behind the current key, compared by identity.
  SharedImage shown_;
  uint64_t next_key_ = 0;
  QString source_;
};

}  // namespace korvel
