#include "frontend/entity/notification_entries.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "testing/qt_support.hpp"
#include "utils/http.hpp"
#include "utils/java_errors.hpp"

namespace korvel {
namespace {

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(NoticeToastTextTest, Shortening) {
  const std::pair<std::string, std::string> cases[] = {
      {"Install finished", "Install finished"},
      // One separator: the line as it is.
      {"Install failed: disk full", "Install failed: disk full"},
      // An error chain: the description and the innermost cause.
      {"Install failed: download failed: connection timed out: os error 110",
       "Install failed: os error 110"},
      {"Install failed: a:  b  ", "Install failed: b"},
      // The first line only, without its carriage return; the log has all.
      {"  Update failed: no space\r\nCaused by: x: y", "Update failed: no space"},
      {"first\nsecond: a: b", "first"},
      {"\u2003\t Привет: мир \u00a0", "Привет: мир"},
      {"", ""},
      {" \t\r\n \n", ""},
      {"no colon:here: at all", "no colon:here: at all"},
      // 180 scalar values stay; 181 become 179 and an ellipsis. Two bytes
      // a letter, so bytes would count twice as many.
      {repeat("я", 180), repeat("я", 180)},
      {repeat("я", 181), repeat("я", 179) + "\u2026"},
      {"Op: " + repeat("z", 300), "Op: " + repeat("z", 175) + "\u2026"},
  };
  for (const auto& [message, shown] : cases) {
    EXPECT_EQ(notice_toast_text(message), shown) << message;
  }
}

// What a player reads of a failed install whose Java could not be fetched,
// for each way the HTTP layer fails: the details name each cause once, and
// the toast keeps the description and the HTTP layer's whole text.
TEST(NoticeToastTextTest, HttpFailuresOfAnInstall) {
  struct Case {
    int curl_code;  // libcurl's code, curl's words for it
    std::string curl_text;
    std::string url;
    std::string shown;  // the HTTP error's text
  };
  const Case cases[] = {
      {6, "Could not resolve host: api.azul.com",
       "https://api.azul.com/metadata/v1/zulu/packages/?java_version=17&os=linux",
       "could not resolve host api.azul.com for url (https://api.azul.com/metadata/v1/zulu/"
       "packages/)"},
      {5, "Could not resolve proxy: proxy.lan", "http://h.example/a",
       "could not resolve proxy proxy.lan for url (http://h.example/a)"},
      {7, "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
       "http://127.0.0.1:9/a",
       "could not connect to 127.0.0.1 port 9 for url (http://127.0.0.1:9/a)"},
      {7, "Failed to connect to 10.0.0.1 port 443 after 3 ms: Network is unreachable",
       "https://10.0.0.1/a",
       "could not connect to 10.0.0.1 port 443 (Network is unreachable) for url "
       "(https://10.0.0.1/a)"},
      {60, "SSL certificate problem: self-signed certificate", "https://u:pw@h.example/a?t=s",
       "TLS handshake with h.example failed (SSL certificate problem, self-signed certificate) for "
       "url (https://h.example/a)"},
      {35, "OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to h.example:443 ",
       "https://h.example/a",
       "TLS handshake with h.example failed (OpenSSL SSL_connect, SSL_ERROR_SYSCALL in connection "
       "to h.example:443) for url (https://h.example/a)"},
      {28, "Connection timed out after 4001 milliseconds", "http://h.example/a",
       "connection timed out after 4001 milliseconds for url (http://h.example/a)"},
      {18, "transfer closed with 99000 bytes remaining to read", "http://h.example/a",
       "connection closed before message completed (transfer closed with 99000 bytes remaining to "
       "read) for url (http://h.example/a)"},
      {52, "Empty reply from server", "http://h.example/a",
       "connection closed before message completed (Empty reply from server) for url "
       "(http://h.example/a)"},
      {56, "Recv failure: Connection reset by peer", "http://h.example/a",
       "connection reset while receiving (Recv failure, Connection reset by peer) for url "
       "(http://h.example/a)"},
      {55, "Send failure: Broken pipe", "http://h.example/a",
       "connection error while sending the request (Send failure, Broken pipe) for url "
       "(http://h.example/a)"},
      {16, "Error in the HTTP2 framing layer", "https://h.example/a",
       "connection error (Error in the HTTP2 framing layer) for url (https://h.example/a)"},
      {47, "Maximum (10) redirects followed", "http://h.example/a",
       "too many redirects (Maximum (10) redirects followed) for url (http://h.example/a)"},
      {1, "Protocol \"file\" not supported or disabled in libcurl", "http://h.example/a",
       "redirect to a scheme other than http or https refused (Protocol \"file\" not supported or "
       "disabled in libcurl) for url (http://h.example/a)"},
      {61, "Unrecognized content encoding type", "http://h.example/a",
       "error decoding body (Unrecognized content encoding type) for url (http://h.example/a)"},
      {8, "Unsupported HTTP/1 subversion in response", "http://h.example/a",
       "request failed (Unsupported HTTP/1 subversion in response) for url (http://h.example/a)"},
  };
  auto check = [](const HttpError& http, const std::string& shown) {
    EXPECT_EQ(http.display(), shown);
    const auto failure = general_error_from(JavaDownloadError(http));
    const std::string details = error_chain_text(failure);
    EXPECT_EQ(details, "network request failed while downloading Java: " + shown);
    EXPECT_EQ(notice_toast_text("Install failed: " + details), "Install failed: " + shown);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.curl_text);
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url);
    check(http_transfer_error(c.curl_code, c.curl_text, *url, false), c.shown);
  }
  check(*status_error(404, "http://h.example/a"),
        "HTTP status 404 (client error) for url (http://h.example/a)");
}

TEST(NotificationEntriesTest, DismissDelays) {
  using std::chrono::milliseconds;
  EXPECT_EQ(dismiss_delay(NotificationSeverity::Info), milliseconds(5000));
  EXPECT_EQ(dismiss_delay(NotificationSeverity::Success), milliseconds(5000));
  EXPECT_EQ(dismiss_delay(NotificationSeverity::Warning), milliseconds(8000));
  EXPECT_EQ(dismiss_delay(NotificationSeverity::Error), std::nullopt);
}

std::vector<uint64_t> ids(const NotificationEntries& n) {
  std::vector<uint64_t> out;
  for (const auto& x : n.notifications()) out.push_back(x.id);
  return out;
}

TEST(NotificationEntriesTest, SixthPushDropsTheOldest) {
  testing::qt_core_app();
  NotificationEntries entries(1000.0);  // no timer fires during the test
  int changes = 0;
  QObject::connect(&entries, &NotificationEntries::changed, [&] { ++changes; });
  for (int i = 0; i < 6; ++i) entries.push(NotificationSeverity::Info, "same");
  EXPECT_EQ(ids(entries), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(changes, 6);
  // Dismissing what is gone still announces; ids are never reused.
  entries.dismiss(0);
  entries.dismiss(3);
  EXPECT_EQ(ids(entries), (std::vector<uint64_t>{1, 2, 4, 5}));
  EXPECT_EQ(changes, 8);
  entries.push(NotificationSeverity::Error, "e");
  EXPECT_EQ(ids(entries).back(), 6u);
}

// The times run at 1/500 of their length: 10 ms for info and success, 16 ms
// for a warning.
TEST(NotificationEntriesTest, TimersBySeverity) {
  testing::qt_core_app();
  constexpr double kScale = 0.002;
  NotificationEntries entries(kScale);
  QElapsedTimer clock;
  std::vector<std::pair<std::vector<uint64_t>, qint64>> history;
  QObject::connect(&entries, &NotificationEntries::changed,
                   [&] { history.emplace_back(ids(entries), clock.elapsed()); });
  clock.start();
  entries.push(NotificationSeverity::Warning, "w");  // 0
  entries.push(NotificationSeverity::Info, "i");     // 1
  entries.push(NotificationSeverity::Error, "e");    // 2
  entries.push(NotificationSeverity::Success, "s");  // 3
  ASSERT_TRUE(testing::process_until([&] { return ids(entries).size() == 1; }));
  EXPECT_EQ(ids(entries), std::vector<uint64_t>{2});
  // Info and success went first, each not before its time; the warning
  // after them.
  ASSERT_EQ(history.size(), 7u);
  EXPECT_EQ(history[4].first, (std::vector<uint64_t>{0, 2, 3}));
  EXPECT_EQ(history[5].first, (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(history[6].first, std::vector<uint64_t>{2});
  EXPECT_GE(history[4].second, 10);
  EXPECT_GE(history[6].second, 16);
  // The error has no timer at all.
  testing::process_for(40);
  EXPECT_EQ(ids(entries), std::vector<uint64_t>{2});
  EXPECT_EQ(history.size(), 7u);
}

// A coarse timer of seconds fires up to 5 % early or late (an info toast
// went at 4.77 s to 5.18 s): each timer is due at its whole length from the
// push, at the real lengths and at the scales tests run them at.
TEST(NotificationEntriesTest, TimersAreDueToTheMillisecond) {
  testing::qt_core_app();
  struct Case {
    NotificationSeverity severity;
    double scale;
    int due_ms;
  };
  const Case cases[] = {
      {NotificationSeverity::Info, 1.0, 5000},
      {NotificationSeverity::Success, 1.0, 5000},
      {NotificationSeverity::Warning, 1.0, 8000},
      {NotificationSeverity::Warning, 0.5, 4000},
      // The window tests' scale, at which no toast goes by itself.
      {NotificationSeverity::Info, 1000.0, 5'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.due_ms);
    NotificationEntries entries(c.scale);
    entries.push(c.severity, "timed");
    entries.push(NotificationSeverity::Error, "no timer");
    QList<QTimer*> timers = entries.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0]->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(timers[0]->interval(), c.due_ms);
    // Not moved to a coarse boundary: at most the few milliseconds since the
    // push have gone.
    EXPECT_LE(timers[0]->remainingTime(), c.due_ms);
    EXPECT_GE(timers[0]->remainingTime(), c.due_ms - 20);
  }
}

TEST(NotificationEntriesTest, TimerOfAPushedOutToastRemovesNothing) {
  testing::qt_core_app();
  NotificationEntries entries(0.002);
  int changes = 0;
  QObject::connect(&entries, &NotificationEntries::changed, [&] { ++changes; });
  entries.push(NotificationSeverity::Info, "pushed out");
  for (int i = 0; i < 5; ++i) entries.push(NotificationSeverity::Error, "stays");
  EXPECT_EQ(ids(entries), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  ASSERT_TRUE(testing::process_until([&] { return changes == 7; }));
  EXPECT_EQ(ids(entries), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

TEST(NotificationEntriesTest, TimerEndsWithItsEntity) {
  testing::qt_core_app();
  int changes = 0;
  {
    NotificationEntries entries(0.002);
    QObject::connect(&entries, &NotificationEntries::changed, [&] { ++changes; });
    entries.push(NotificationSeverity::Info, "gone with the entity");
  }
  testing::process_for(40);
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace korvel
