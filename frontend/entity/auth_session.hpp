#pragma once
// The sign-in that waits for the user: what it is for, what the user has to
// do, and the QR image of the link.

#include <QImage>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "frontend/bridge_types.hpp"

namespace korvel {

using SharedImage = std::shared_ptr<const QImage>;
// Builds the QR image of a link; none when the text cannot be encoded.
using LinkImageFn = std::function<SharedImage(std::string_view url)>;

// The address the user is asked to open.
std::string_view prompt_url(const AuthPrompt& prompt);

class AuthSession : public QObject {
  Q_OBJECT

 public:
  explicit AuthSession(LinkImageFn link_image = {}) : link_image_(std::move(link_image)) {}

  const std::optional<AuthTarget>& target() const { return target_; }
  const std::optional<AuthPrompt>& prompt() const { return prompt_; }
  const SharedImage& qr_image() const { return qr_image_; }

  // Replaces target, prompt and image together; the image is built anew
  // for each new prompt, also for the same link. The prompt held already
  // announces nothing.
  void set_prompt(AuthTarget target, AuthPrompt prompt);
  void clear();

 signals:
  void changed();

 private:
  LinkImageFn link_image_;
  std::optional<AuthTarget> target_;
  std::optional<AuthPrompt> prompt_;
  SharedImage qr_image_;
};

}  // namespace korvel
