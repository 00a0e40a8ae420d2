/*
 * Looks for a newer launcher on the update server and, if there is one, replaces the running
 * executable and restarts it. The entry point either skips the update, starts a job that only
 * posts a notice for packaged installs, or starts the full job; both jobs run as detached
 * coroutines that own their arguments. The full job reads the version text, downloads the
 * executable into memory, checks its format and then its signature, and only after that writes it
 * to disk, so this order must be kept. Progress and outcomes leave as UpdateState events.
 */
#include "backend/update.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "backend/notices.hpp"
#include "utils/http_error.hpp"
#include "utils/logging.hpp"
#include "utils/platform/self_process.hpp"
#include "utils/signature.hpp"
#include "utils/text.hpp"
#include "utils/utf8.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = kUpdateLogTarget;
// A version text is one short line; more is no version document.
constexpr uint64_t kMaxVersionText = 4 << 10;

void send_status(const EventSender& events, UpdateStatus status) {
  send_event(events, backend_event::UpdateState{std::move(status)});
}

// For states that need no more than their kind; the other fields keep their defaults.
void send_kind(const EventSender& events, UpdateStatus::Kind kind) {
  UpdateStatus status;
  status.kind = kind;
  send_status(events, std::move(status));
}

// `network` tells failures to reach the server from all others, which the receiver cannot learn
// from the message text.
void send_failed(const EventSender& events, bool network, const Error& error) {
  UpdateStatus status;
  status.kind = UpdateStatus::Kind::Failed;
  status.network = network;
  status.message = share_text(error.display());
  send_status(events, std::move(status));
}

// ---- Semantic versions ----

// Numeric parts are kept as their digits: the order is by value, and a
// published number may exceed any integer type.
struct SemVer {
  // All parts are views into the parsed text, which must outlive the SemVer.
  std::string_view major, minor, patch;
  std::vector<std::string_view> pre;
  std::vector<std::string_view> build;
};

bool is_digits(std::string_view s) {
  // Empty is not a number, so a missing part as in "1..3" is refused.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier(std::string_view s) {
  // Refusing the empty identifier is what rejects "1.0.0-" and "1.0.0-a..b".
  if (s.empty()) return false;
  for (char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A numeric part: digits without a leading zero, of any length.
bool is_number(std::string_view s) { return is_digits(s) && (s.size() == 1 || s.front() != '0'); }

// Two runs of digits by the values they write: leading zeros aside, the
// longer is larger, and equal lengths compare digit by digit.
int compare_numbers(std::string_view a, std::string_view b) {
  // Text of zeros only finds no other digit; the min then strips it to empty, which is shorter
  // than any positive number. "10" beats "9" by length alone.
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Splits at the dots, "rc.1" into "rc" and "1", and gives nothing if one identifier is invalid.
// `pre` turns on the stricter rule for numeric identifiers, which build identifiers do not have.
std::optional<std::vector<std::string_view>> split_identifiers(std::string_view s, bool pre) {
  std::vector<std::string_view> out;
  for (;;) {
    auto dot = s.find('.');
    // Without a dot this takes the rest of the text. After a trailing dot the rest is empty and
    // fails the check below.
    auto id = s.substr(0, dot);
    if (!is_identifier(id)) return std::nullopt;
    // A numeric pre-release identifier has no leading zero.
    if (pre && is_digits(id) && !is_number(id)) return std::nullopt;
    out.push_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

std::optional<SemVer> parse_semver(std::string_view s) {
  SemVer v;
  // The build part is cut off first because it may contain hyphens: in "1.2.3+a-b" the hyphen does
  // not start a pre-release.
  auto plus = s.find('+');
  if (plus != std::string_view::npos) {
    auto build = split_identifiers(s.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    s = s.substr(0, plus);
  }
  // The first hyphen ends the numeric parts; later ones belong to the pre-release identifiers.
  auto dash = s.find('-');
  if (dash != std::string_view::npos) {
    auto pre = split_identifiers(s.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    s = s.substr(0, dash);
  }
  std::string_view* parts[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; ++i) {
    auto dot = s.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = s.substr(0, dot);
    if (!is_number(n)) return std::nullopt;
    *parts[i] = n;
    if (dot != std::string_view::npos) s.remove_prefix(dot + 1);
  }
  return v;
}

// Numeric identifiers by value and below alphanumeric ones, those in ASCII
// order; a shorter list that agrees so far is smaller.
int compare_identifiers(const std::vector<std::string_view>& a,
                        const std::vector<std::string_view>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = is_digits(a[i]), bn = is_digits(b[i]);
    int c = 0;
    if (an && bn) {
      // Build identifiers may carry leading zeros: equal values still
      // differ in their text.
      c = compare_numbers(a[i], b[i]);
      if (c == 0) c = a[i].compare(b[i]);
    } else if (an != bn) {
      // A number ranks below a word whatever its value: "1.0.0-99" comes before "1.0.0-a".
      c = an ? -1 : 1;
    } else {
      c = a[i].compare(b[i]);
    }
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // All shared positions were equal here, so "alpha" comes before "alpha.1".
  return a.size() < b.size() ? -1 : 1;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  if (int c = compare_numbers(a.major, b.major); c != 0) return c;
  if (int c = compare_numbers(a.minor, b.minor); c != 0) return c;
  if (int c = compare_numbers(a.patch, b.patch); c != 0) return c;
  // A release ranks above its own pre-releases: 1.2.0 is newer than 1.2.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // Build parts take part in the order here, although the Semantic Versioning standard ignores
  // them for precedence. A version with a build part ranks above the same one without, so a
  // release that differs only there still counts as newer.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifiers(a.build, b.build);
}

// ---- Version document ----

std::optional<std::string> content_type_charset(const std::optional<std::string>& type) {
  // Gives the value in lower case without quotes: a header of text/plain; Charset="ISO-8859-1"
  // yields iso-8859-1. Nothing is returned when the header or the parameter is missing.
  if (!type) return std::nullopt;
  std::string lower;
  for (char c : *type) lower += ascii_lower(c);
  auto at = lower.find("charset=");
  if (at == std::string::npos) return std::nullopt;
  auto value = std::string_view(lower).substr(at + 8);
  // Cuts off parameters that follow; without a semicolon the whole rest is kept.
  value = value.substr(0, value.find(';'));
  value = trim_white_space(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// The body as text by the answer's character set: UTF-8 unless a Latin-1
// family set is named; invalid sequences become U+FFFD.
std::string decode_body(std::string body, const std::optional<std::string>& content_type) {
  auto charset = content_type_charset(content_type);
  if (charset && (*charset == "iso-8859-1" || *charset == "latin1" || *charset == "us-ascii")) {
    std::string out;
    out.reserve(body.size());
    // Each Latin-1 byte is its own code point, so 0xE9 becomes U+00E9. The cast keeps bytes above
    // 0x7F from turning negative where char is signed.
    for (char c : body) append_utf8(out, static_cast<unsigned char>(c));
    return out;
  }
  return utf8_lossy(std::move(body));
}

// ---- The job's steps ----

Task<void> pause(std::chrono::milliseconds duration) {
  // Waits on a timer, so the executor's thread stays free for other work meanwhile.
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// The body's length as the answer announces it. A compressed body is
// handed on decoded, so its length on the wire says nothing.
std::optional<uint64_t> announced_length(const HttpBodyStream& stream) {
  if (auto encoding = stream.header("content-encoding");
      encoding && !ascii_iequals(trim_white_space(*encoding), "identity")) {
    return std::nullopt;
  }
  auto text = stream.header("content-length");
  if (!text) return std::nullopt;
  auto trimmed = trim_white_space(*text);
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), v);
  // The whole text must be one number that fits 64 bits; a sign, trailing characters or an
  // overflow count as no length at all.
  if (ec != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
  return v;
}

// A body that was received whole, or why it was not.
struct Download {
  // Complete only when neither field below is set; after a failure or refusal it may hold part of
  // the body.
  std::string bytes;
  std::optional<HttpError> failure;
  std::optional<UpdateVerifyError> refusal;
};

// Collects the body in memory under the size limit. Transport and status errors end up in
// `failure`, a body over the limit in `refusal`, and the caller reports the two differently. The
// reference parameters stay valid because the calling job keeps the objects and awaits this one.
Task<Download> download_executable(const HttpClient& client, const Url& url,
                                   const SelfUpdateConfig& config, const EventSender& events) {
  Download out;
  auto opened = co_await client.open(HttpRequest::get(url));
  if (!opened) {
    out.failure = std::move(opened.error());
    co_return out;
  }
  auto stream = std::move(*opened);
  if (auto bad = status_error(stream.status(), stream.effective_url().as_str())) {
    out.failure = std::move(*bad);
    co_return out;
  }
  // 0 stands for an unknown length, here and in the status events. It passes the limit check
  // below, which leaves the check on each chunk to enforce the limit.
  uint64_t total = announced_length(stream).value_or(0);
  if (total > config.max_size) {
    out.refusal = UpdateVerifyError(UpdateVerifyError::TooLarge{config.max_size});
    co_return out;
  }
  // Runs after the limit check, so a huge announced length cannot cause a huge allocation.
  out.bytes.reserve(static_cast<size_t>(total));
  for (;;) {
    auto chunk = co_await stream.next();
    if (!chunk) {
      out.failure = std::move(chunk.error());
      co_return out;
    }
    // An empty chunk value, as opposed to an error, marks the end of the body.
    if (!*chunk) break;
    // Compares with the room left, which cannot wrap because the bytes held never exceed the
    // limit. With a limit of 100 and 90 held, a chunk of 11 is refused before it is appended. This
    // also catches a body longer than announced.
    if ((*chunk)->size() > config.max_size - out.bytes.size()) {
      out.refusal = UpdateVerifyError(UpdateVerifyError::TooLarge{config.max_size});
      co_return out;
    }
    out.bytes += **chunk;
    // One status per chunk, counting the bytes received so far.
    UpdateStatus status;
    status.kind = UpdateStatus::Kind::Downloading;
    status.downloaded = out.bytes.size();
    status.total = total;
    send_status(events, std::move(status));
  }
  co_return out;
}

// The checks that need nothing but the body, made before the signature is requested.
std::optional<UpdateVerifyError> verify_body(std::string_view body) {
  if (body.empty()) return UpdateVerifyError(UpdateVerifyError::Empty{});
  if (!platform::is_host_executable(body)) {
    return UpdateVerifyError(UpdateVerifyError::NotExecutable{});
  }
  return std::nullopt;
}

std::optional<UpdateVerifyError> verify_signature(std::string_view body, std::string_view signature,
                                                  std::string_view public_key) {
  // The signature is the raw bytes of the answer, so even a trailing newline changes the length
  // and is reported as malformed, not as a mismatch.
  if (signature.size() != kEd25519SignatureSize) {
    return UpdateVerifyError(UpdateVerifyError::SignatureMalformed{});
  }
  if (!ed25519_verify(public_key, body, signature)) {
    return UpdateVerifyError(UpdateVerifyError::SignatureMismatch{});
  }
  return std::nullopt;
}

// Everything after `Applying`: replacement and restart. The checked bytes
// themselves are written beside the executable; nothing is read back from
// a shared place such as the temporary directory, where another user could
// have left a link or a FIFO under the name.
Result<void, UpdateApplyError> apply_update(std::string_view bytes,
                                            const SelfUpdateServices& services) {
  // Each step has its own error, so the log shows whether finding the path, replacing the file or
  // restarting failed.
  auto exe = services.executable_path();
  if (!exe) return Err(UpdateApplyError(UpdateApplyError::ExecutablePath{exe.error()}));
  if (auto replaced = platform::replace_executable(bytes, *exe, "new_launcher_update"); !replaced) {
    return Err(UpdateApplyError(UpdateApplyError::Replace{*exe, replaced.error()}));
  }
  // Comes after the replacement, so that the new process starts from the new file. If it fails,
  // the file on disk is already the new one.
  if (auto restarted = services.restart(); !restarted) {
    return Err(UpdateApplyError(UpdateApplyError::Restart{restarted.error()}));
  }
  return {};
}

}  // namespace

// Without a base address this and the three addresses below are empty Urls. Otherwise they build
// on each other: base, platform directory, then the file name.
Url SelfUpdateConfig::platform_base() const {
  if (!base_url) return Url();
  return base_url->with_path_appended(platform_dir);
}
Url SelfUpdateConfig::version_url() const {
  if (!base_url) return Url();
  return platform_base().with_path_appended("version.txt");
}
Url SelfUpdateConfig::executable_url() const {
  if (!base_url) return Url();
  return platform_base().with_path_appended(asset);
}
// The signature lies beside the executable under the same name with ".sig" added.
Url SelfUpdateConfig::signature_url() const {
  if (!base_url) return Url();
  return platform_base().with_path_appended(asset + ".sig");
}

std::string_view packaged_install_name(PackagedInstall kind) {
  return kind == PackagedInstall::Flatpak ? "Flatpak" : "Nix";
}

// The real environment behind the update code. The members are replaceable functions, so a caller
// can hand in others that neither touch the disk nor end the process.
SelfUpdateServices SelfUpdateServices::system() {
  SelfUpdateServices s;
  s.env = platform::process_env();
  s.path_exists = [](const fs::path& p) {
    std::error_code ec;
    // Looks at the path itself without following a link, so a dangling link also counts as
    // existing; the error code overload reports failures without throwing.
    return fs::exists(fs::symlink_status(p, ec));
  };
  s.executable_path = [] { return platform::current_executable(); };
  s.restart = [] { return restart_launcher(); };
  return s;
}

bool is_dev_run(const platform::EnvLookup& env) {
  auto value = env(kDevRunEnv);
  // The value's meaning is not looked at: even "0" makes this a development run. Only a value that
  // is not UTF-8 is treated as unset.
  return value && is_valid_utf8(*value);
}

// Either Flatpak sign is enough, and both are tried before the executable's path. A path that
// cannot be found out counts as not packaged.
std::optional<PackagedInstall> detect_packaged_install(const SelfUpdateServices& services) {
  if (services.env("FLATPAK_ID")) return PackagedInstall::Flatpak;
  if (services.path_exists("/.flatpak-info")) return PackagedInstall::Flatpak;
  if (auto exe = services.executable_path()) {
    auto it = exe->begin();
    // Compares whole path components, the root being the first: /nix/store/abc/bin/app matches,
    // /nix/storefront/app does not.
    for (std::string_view part : {"/", "nix", "store"}) {
      if (it == exe->end() || it->native() != part) return std::nullopt;
      ++it;
    }
    return PackagedInstall::Nix;
  }
  return std::nullopt;
}

// Picks the job and returns without waiting for it. The order of the checks matters: a development
// run is skipped before anything else, and a build without server or key must stop before either
// job asks for an address.
void start_self_update(const asio::any_io_executor& executor, std::shared_ptr<HttpClient> client,
                       EventSender events, SelfUpdateConfig config, SelfUpdateServices services) {
  if (is_dev_run(services.env)) {
    log_info(kTarget, "Development run ({} is set), skipping self-update", kDevRunEnv);
    send_kind(events, UpdateStatus::Kind::Skipped);
    return;
  }
  if (!config.configured()) {
    log_info(kTarget, "This build has no update server or signing key, skipping self-update");
    send_kind(events, UpdateStatus::Kind::Skipped);
    return;
  }
  if (auto kind = detect_packaged_install(services)) {
    log_info(kTarget, "Installed via {}, only checking for update notifications",
             packaged_install_name(*kind));
    send_kind(events, UpdateStatus::Kind::Skipped);
    asio::co_spawn(
        executor,
        run_update_notice_job(std::move(client), std::move(events), *kind, std::move(config)),
        asio::detached);
    return;
  }
  // Sent before `events` is moved into the job, and so ahead of every status the job sends.
  send_kind(events, UpdateStatus::Kind::Checking);
  asio::co_spawn(executor,
                 run_self_update_job(std::move(client), std::move(events), std::move(config),
                                     std::move(services)),
                 asio::detached);
}

// Only tells the user about a new version and leaves the installation to the package manager. The
// Skipped status has gone out already, so a failed check is logged and changes no status.
Task<void> run_update_notice_job(std::shared_ptr<HttpClient> client, EventSender events,
                                 PackagedInstall kind, SelfUpdateConfig config) {
  auto checked = co_await check_for_update(*client, config);
  if (!checked) {
    log_warn(kTarget, "Failed to check for updates: {:#}", checked.error());
    co_return;
  }
  if (!checked->newer()) co_return;
  if (kind == PackagedInstall::Flatpak) {
    send_notice(events, NotificationSeverity::Warning,
                "Доступна новая версия лаунчера. Обновите её командой \"flatpak update\".",
                "A new launcher version is available. Update it with \"flatpak update\".");
  } else {
    send_notice(events, NotificationSeverity::Warning,
                "Доступна новая версия лаунчера. Обновите её через Nix.",
                "A new launcher version is available. Update it through Nix.");
  }
}

bool is_newer_version(std::string_view document, std::string_view built_in) {
  auto text = trim_white_space(document);
  auto version = text;
  // One leading "v" is dropped for parsing, while `text` keeps it for the fallback comparison.
  if (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  auto published = parse_semver(version);
  auto own = parse_semver(built_in);
  if (published && own) return compare_semver(*published, *own) > 0;
  // Reached when either side is no semantic version. There is no order then, so any text other
  // than "v" and the built-in version counts as newer: with 1.2.0 built in, "nightly" does and
  // "v1.2.0" would not.
  return text != fmt::format("v{}", built_in);
}

Task<Result<UpdateCheck, HttpError>> check_for_update(const HttpClient& client,
                                                      const SelfUpdateConfig& config) {
  auto request = HttpRequest::get(config.version_url());
  // Limits the body of this one request, which should hold a single short line.
  request.max_body = kMaxVersionText;
  auto answer = co_await client.send(std::move(request));
  if (!answer) co_return Err(std::move(answer.error()));
  // An answer with an error status is turned into an error here, so that an error page is not read
  // as a version.
  auto checked = std::move(*answer).error_for_status();
  if (!checked) co_return Err(std::move(checked.error()));
  auto text = decode_body(std::move(checked->body), checked->header("content-type"));
  UpdateCheck result;
  // The address is set only when there is something to install; the full job relies on this when
  // it dereferences it after newer().
  if (is_newer_version(text, config.version)) result.executable_url = config.executable_url();
  co_return result;
}

// Each step that fails sends one final status and returns, so no later step runs on an unchecked
// result. The parameters are taken by value because the job outlives its starter.
Task<void> run_self_update_job(std::shared_ptr<HttpClient> client, EventSender events,
                               SelfUpdateConfig config, SelfUpdateServices services) {
  auto checked = co_await check_for_update(*client, config);
  if (!checked) {
    log_error(kTarget, "Failed to check for updates: {:#}", checked.error());
    send_failed(events, is_network_failure(checked.error()), checked.error());
    co_return;
  }
  if (!checked->newer()) {
    send_kind(events, UpdateStatus::Kind::UpToDate);
    co_return;
  }

  auto download = co_await download_executable(*client, *checked->executable_url, config, events);
  // Also used for the signature request below, so both downloads report in the same way and can
  // set the network flag.
  auto download_failed = [&](const HttpError& e) {
    log_error(kTarget, "Failed to download update: {:#}", e);
    send_failed(events, is_network_failure(e), e);
  };
  // A refusal concerns the content received, so it is never reported as a network failure.
  auto refused = [&](const UpdateVerifyError& e) {
    log_error(kTarget, "Failed to verify update: {:#}", e);
    send_failed(events, false, e);
  };
  if (download.failure) {
    download_failed(*download.failure);
    co_return;
  }
  // A body refused for its size is incomplete, so its first refusal is kept and the format check
  // is skipped.
  if (!download.refusal) download.refusal = verify_body(download.bytes);
  if (download.refusal) {
    refused(*download.refusal);
    co_return;
  }
  // Requested only once the body has passed the format check, so a refused body costs no second
  // request.
  auto signature_answer = co_await client->get(config.signature_url());
  if (!signature_answer) {
    download_failed(signature_answer.error());
    co_return;
  }
  auto signature = std::move(*signature_answer).error_for_status();
  if (!signature) {
    download_failed(signature.error());
    co_return;
  }
  if (auto bad = verify_signature(download.bytes, signature->body, config.public_key)) {
    refused(*bad);
    co_return;
  }

  send_kind(events, UpdateStatus::Kind::Applying);
  // Leaves the receiver of Applying a moment to act on it, since a successful restart ends this
  // process without further events.
  co_await pause(std::chrono::milliseconds(300));
  // A plain call without suspension: the executor's thread is held while the file is written and
  // the new process started.
  auto applied = apply_update(download.bytes, services);
  if (applied) co_return;  // only a stand-in restart comes back
  log_error(kTarget, "Failed to apply update: {:#}", applied.error());
  // Gets a status of its own, without a message, because trying again will not help where the file
  // cannot be written.
  if (is_read_only_failure(applied.error())) {
    send_kind(events, UpdateStatus::Kind::ReadOnlyFilesystem);
  } else {
    send_failed(events, false, applied.error());
  }
}

bool is_network_failure(const Error& error) {
  const auto* http = find_http_error(error);
  if (!http) return false;
  // Of the HTTP statuses only 523 counts as a network failure; an answer such as 404 or 500 came
  // from a server that was reached.
  return http->is_connect() || http->is_timeout() || (http->is_status() && http->status() == 523);
}

bool is_read_only_failure(const Error& error) {
  // Walks from the outermost error down its causes and stops at the first I/O error that matches,
  // since apply errors wrap the one that matters.
  for (const Error* e = &error; e != nullptr;) {
    if (const auto* io = dynamic_cast<const IoError*>(e)) {
      auto code = io->code();
      // Missing permission counts as well as a file system mounted read-only. The last comparison
      // looks at the raw number, whatever category the code belongs to.
      if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
          code == std::errc::read_only_file_system || code.value() == 18) {
        return true;
      }
    }
    if (const auto* general = dynamic_cast<const GeneralError*>(e)) {
      // A GeneralError holds another error, so the walk continues with that one itself instead of
      // its cause, which would pass over it.
      e = &general->held();
    } else {
      e = e->source();
    }
  }
  return false;
}

// Starts the launcher again with the same arguments and ends this process, so it returns only on
// failure.
Result<void, IoError> restart_launcher() {
  auto exe = platform::current_executable();
  if (!exe) return Err(exe.error());
  auto args = platform::process_arguments();
  // Drops the program name: {"app", "--debug"} passes on {"--debug"}. An empty argument list is
  // handled too, giving an empty range.
  std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  // The last line before the process goes; every sink writes it through.
  log_info(kTarget, "Restarting the launcher from {}", exe->string());
  // _Exit does not flush C streams, so buffered output has to be written out before it.
  std::fflush(nullptr);
  // Started before this process ends, so a failure can still be returned and the running launcher
  // stays up.
  if (auto spawned = platform::spawn_detached(*exe, rest); !spawned) return spawned;
  // Ends at once without running destructors or exit handlers, so anything that must happen at
  // shutdown has to be done above.
  std::_Exit(0);
}

}  // namespace korvel
