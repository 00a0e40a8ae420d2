/*
 * Turns the page's auth session into the plain values of the sign-in overlay. Without a prompt the
 * default view is returned before any text is built; otherwise the kind of prompt decides the
 * instruction and whether there is a code line. The button actions run later and leave the view
 * alone: one goes through the host's opener, the other through the command channel.
 */
#include "frontend/view/sign_in_panel.hpp"

#include "utils/ui_language.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

std::string context_text(const AuthTarget& target, const std::vector<InstanceCard>& cards) {
  if (std::holds_alternative<AuthTargetAddAccount>(target)) {
    return std::string(tr("Добавить аккаунт", "Add Account"));
  }
  // A target that is not AuthTargetAddAccount must be an AuthTargetInstance, or std::get throws
  // std::bad_variant_access. The handle itself is shown when no card with that key has a display
  // name.
  const std::string& handle = std::get<AuthTargetInstance>(target).handle;
  for (const auto& card : cards) {
    if (card.key == handle && card.display_name)
      return signing_in_to_launch_text(*card.display_name);
  }
  return signing_in_to_launch_text(handle);
}

}  // namespace

SignInPanelView render_sign_in_panel(PageHost& host) {
  const FrontendHandles& handles = host.page().handles;
  const AuthSession& session = *handles.auth;
  SignInPanelView view;
  if (!session.prompt()) return view;
  view.shown = true;
  view.heading = std::string(tr("Авторизация", "Authorization"));
  if (session.target()) view.context = context_text(*session.target(), handles.instances->cards());
  const AuthPrompt& prompt = *session.prompt();
  if (const auto* p = std::get_if<AuthPromptLinkCode>(&prompt)) {
    view.instruction =
        tr_format("Продолжите авторизацию в браузере: {}\nКод: {}",
                  "Continue authentication in your browser: {}\nCode: {}", p->url, p->code);
    view.device_code = tr_format("Введите этот код: {}", "Enter this code: {}", p->code);
  } else {
    view.instruction = tr_format("Продолжите авторизацию в браузере: {}",
                                 "Continue authentication in your browser: {}", prompt_url(prompt));
  }
  view.has_qr_image = session.qr_image() != nullptr;
  // The click action owns a copy of the link but only refers to host, so host must outlive every
  // copy of this view.
  view.open_link.id = "auth-open-link";
  view.open_link.label = std::string(tr("Открыть ссылку", "Open link"));
  // Whatever the opener answers, the panel stays as it is.
  view.open_link.on_click = [&host, link = std::string(prompt_url(prompt))] {
    if (auto target = parse_http_url(link)) host.opener().open_url(target->as_str());
  };
  view.cancel.id = kAuthCancelId;
  view.cancel.label = std::string(tr("Отмена", "Cancel"));
  // The panel goes when the backend clears the prompt, not before.
  view.cancel.on_click = [sender = handles.commands] {
    sender.send(backend_command::CancelAuth{});
  };
  return view;
}

}  // namespace korvel
