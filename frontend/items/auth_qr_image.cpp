/*
 * Hands the sign-in's current QR image to QML. Each change of the session runs `sync`, which
 * stores a new image with its key and then announces the source that names this key; the provider
 * answers requests for it. The store must come before the signal, since QML may ask at once.
 */
#include "frontend/items/auth_qr_image.hpp"

#include <QQmlEngine>

#include "frontend/controller/shell.hpp"

namespace korvel {

QImage AuthQrImageProvider::requestImage(const QString& id, QSize* size, const QSize&) {
  QImage image;
  {
    std::lock_guard lock(served_->mutex);
    if (id == served_->key) image = served_->image;
  }
  // The code's modules are whole pixels; scaling them would blur them.
  if (size) *size = image.size();
  return image;
}

std::unique_ptr<AuthQrImage> AuthQrImage::make(std::shared_ptr<AuthSession> auth) {
  std::unique_ptr<AuthQrImage> qr(new AuthQrImage(std::move(auth)));
  AuthQrImage* q = qr.get();
  QObject::connect(q->auth_.get(), &AuthSession::changed, q, &AuthQrImage::sync);
  q->sync();
  return qr;
}

AuthQrImage* AuthQrImage::create(QQmlEngine* qml, QJSEngine*) {
  return Shell::exposed<AuthQrImage>(qml, "korvelAuthQr");
}

void AuthQrImage::sync() {
  const SharedImage& image = auth_->qr_image();
  if (image == shown_) return;
  shown_ = image;
  QString key = image ? QString::number(next_key_++) : QString();
  {
    std::lock_guard lock(served_->mutex);
    // Key and image change under one lock, so a request cannot match one key and get another's
    // image.
    served_->key = key;
    served_->image = image ? *image : QImage();
  }
  source_ =
      image ? QStringLiteral("image://%1/%2").arg(QLatin1String(kAuthQrProvider), key) : QString();
  emit sourceChanged();
}

}  // namespace korvel
