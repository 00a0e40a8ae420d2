/*
 * Checks the values the sign-in panel is built from, and clicks on its cancel button through the
 * controller. The tests put a prompt into the auth session of a fake page, render and compare the
 * result. A rendered view is a snapshot, so a change of prompt or language shows up only in a view
 * rendered afterwards. The fake host records the opened addresses and the sent commands, which is
 * how the click actions are checked.
 */
#include "frontend/view/sign_in_panel.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include "frontend/controller/sign_in_panel.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "testing/qt_support.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using namespace backend_command;

// Makes a card whose display name differs from its key, so a test can tell which of the two ended
// up in the context line.
InstanceCard card(std::string key, std::string name) {
  InstanceCard c = testing::make_card(std::move(key));
  c.display_name = share_text(std::move(name));
  return c;
}

class SignInPanelTest : public ::testing::Test {
 protected:
  // The language set by one test would still be in force in the next, and several tests here
  // compare English texts without choosing a language first.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  // Every link gets a small image, as the event pump's QR maker would.
  testing::FakePageHost host{testing::FakePageOptions{
      .entities = EntityOptions{[](std::string_view) {
        // The pixels are left uninitialised, which does no harm: the view only asks whether the
        // image pointer is null.
        return std::make_shared<const QImage>(8, 8, QImage::Format_RGBA8888);
      }}}};
  // This is the same session that render_sign_in_panel reads through the host, so a prompt set
  // here is seen by the next render.
  AuthSession& session() { return *host.page().handles.auth; }
};

TEST_F(SignInPanelTest, NothingWithoutAPrompt) {
  // Covers both ways of having no prompt: a session that never held one, and one that was cleared
  // after holding one.
  EXPECT_FALSE(render_sign_in_panel(host).shown);
  session().set_prompt(AuthTargetAddAccount{}, AuthPromptLink{"https://login.example/"});
  EXPECT_TRUE(render_sign_in_panel(host).shown);
  session().clear();
  EXPECT_FALSE(render_sign_in_panel(host).shown);
}

TEST_F(SignInPanelTest, LinkWithCodeInBothLanguages) {
  session().set_prompt(AuthTargetAddAccount{},
                       AuthPromptLinkCode{"https://login.example/device", "ABCD-1234"});
  SignInPanelView en = render_sign_in_panel(host);
  EXPECT_EQ(en.heading, "Authorization");
  EXPECT_EQ(en.context, std::optional<std::string>("Add Account"));
  EXPECT_EQ(en.instruction,
            "Continue authentication in your browser: https://login.example/device\n"
            "Code: ABCD-1234");
  EXPECT_EQ(en.device_code, std::optional<std::string>("Enter this code: ABCD-1234"));
  EXPECT_EQ(en.open_link.id, "auth-open-link");
  EXPECT_EQ(en.open_link.label, "Open link");
  EXPECT_EQ(en.cancel.id, "auth-cancel");
  EXPECT_EQ(en.cancel.label, "Cancel");
  EXPECT_TRUE(en.has_qr_image);

  // The prompt is not set again: the texts are chosen while rendering, so the same session gives
  // Russian texts on the next call, with the link and the code unchanged.
  set_ui_language(UiLanguage::Russian);
  SignInPanelView ru = render_sign_in_panel(host);
  EXPECT_EQ(ru.heading, "Авторизация");
  EXPECT_EQ(ru.context, std::optional<std::string>("Добавить аккаунт"));
  EXPECT_EQ(ru.instruction,
            "Продолжите авторизацию в браузере: https://login.example/device\nКод: ABCD-1234");
  EXPECT_EQ(ru.device_code, std::optional<std::string>("Введите этот код: ABCD-1234"));
  EXPECT_EQ(ru.open_link.label, "Открыть ссылку");
  EXPECT_EQ(ru.cancel.label, "Отмена");
}

TEST_F(SignInPanelTest, LinkAloneHasNoCodeLine) {
  // AuthPromptLink has no code, so the instruction ends with the address and the optional code
  // line stays unset rather than empty.
  session().set_prompt(AuthTargetAddAccount{}, AuthPromptLink{"https://t.example/bot?start=x"});
  SignInPanelView view = render_sign_in_panel(host);
  EXPECT_EQ(view.instruction,
            "Continue authentication in your browser: https://t.example/bot?start=x");
  EXPECT_FALSE(view.device_code);
}

TEST_F(SignInPanelTest, InstanceTargetIsNamedByItsCardOrItsHandle) {
  // The wanted card comes second, so the lookup has to pass over a card with another key. No card
  // has the key "gone", which makes the handle itself the name.
  host.page().handles.instances->replace(
      share_list<InstanceCard>({card("other", "Other"), card("pack-1", "Мой сервер")}));
  struct Case {
    const char* handle;
    UiLanguage language;
    const char* context;
  };
  const Case cases[] = {
      {"pack-1", UiLanguage::English, "Signing in to launch Мой сервер"},
      {"pack-1", UiLanguage::Russian, "Вход для запуска Мой сервер"},
      {"gone", UiLanguage::English, "Signing in to launch gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.context);
    set_ui_language(c.language);
    // Each round replaces the prompt of the round before; the cards stay the same throughout.
    session().set_prompt(AuthTargetInstance{c.handle}, AuthPromptLink{"https://login.example/"});
    EXPECT_EQ(render_sign_in_panel(host).context, std::optional<std::string>(c.context));
  }
}

TEST_F(SignInPanelTest, MissingImageDropsOnlyTheQrBlock) {
  // This host is built without the fixture's image maker, so the session holds a prompt but no
  // image. The code line must not depend on the image.
  testing::FakePageHost bare;
  bare.page().handles.auth->set_prompt(AuthTargetAddAccount{},
                                       AuthPromptLinkCode{"https://login.example/", "C0DE"});
  SignInPanelView view = render_sign_in_panel(bare);
  EXPECT_TRUE(view.shown);
  EXPECT_FALSE(view.has_qr_image);
  EXPECT_TRUE(view.device_code);
}

// The link comes from a remote service: only http and https reach the
// browser (which texts those are is parse_http_url's table, in utils), as
// their normalised text, and what the opener answers changes nothing.
TEST_F(SignInPanelTest, OpenLinkOpensOnlyWebAddresses) {
  // The second row shows what normalising does: scheme and host become lower case, while the path
  // keeps its capital D.
  struct Case {
    const char* link;
    const char* opened;  // nullptr: nothing
  };
  const Case cases[] = {
      {"https://login.example/device", "https://login.example/device"},
      {"HTTPS://Login.Example/Device", "https://login.example/Device"},
      {"file:///etc/passwd", nullptr},
      {"--help", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // All rows share one host, so an address recorded for an earlier row would otherwise be
    // counted in this one.
    host.opener_calls.urls.clear();
    session().set_prompt(AuthTargetAddAccount{}, AuthPromptLink{c.link});
    SignInPanelView view = render_sign_in_panel(host);
    view.open_link.on_click();
    if (c.opened) {
      EXPECT_EQ(host.opener_calls.urls, std::vector<std::string>{c.opened});
    } else {
      EXPECT_TRUE(host.opener_calls.urls.empty());
    }
    // Opening the link is a matter for the opener alone; the backend hears nothing of it, whether
    // or not an address was opened.
    EXPECT_TRUE(host.take_commands().empty());
  }
}

TEST_F(SignInPanelTest, CancelSendsCancelAuthEachTimeAndThePanelStays) {
  testing::qt_core_app();
  // Here the panel is driven through its controller, which follows the session by itself; the
  // events are drained after each session change before its state is checked.
  auto page = testing::page_with_parts(host, {kSignInPart});
  auto& panel = testing::page_part<SignInPanelController>(*page, kSignInPart);
  EXPECT_FALSE(panel.shown());
  session().set_prompt(AuthTargetAddAccount{}, AuthPromptLinkCode{"https://login.example/", "X"});
  testing::drain_events();
  EXPECT_TRUE(panel.shown());
  EXPECT_TRUE(panel.click("auth-cancel"));
  // Nothing in this test answers CancelAuth by clearing the prompt, so the button is still there
  // for the second click and sends a second command.
  EXPECT_TRUE(panel.click("auth-cancel"));
  auto sent = host.take_commands();
  // An ASSERT, because the lines below index both elements and must not run on a shorter list.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<CancelAuth>(sent[0]));
  EXPECT_TRUE(std::holds_alternative<CancelAuth>(sent[1]));
  EXPECT_TRUE(panel.shown());
  session().clear();
  testing::drain_events();
  EXPECT_FALSE(panel.shown());
  // Once the prompt is cleared the click finds no button to act on and reports false.
  EXPECT_FALSE(panel.click("auth-cancel"));
}

}  // namespace
}  // namespace korvel
