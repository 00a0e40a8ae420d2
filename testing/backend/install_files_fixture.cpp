/*
 * Sets up and runs installs against loopback servers, at two levels. The install-files fixture
 * runs the file step on metadata built by hand, and the install-job fixture runs a whole install
 * against an InstallBackend that publishes a manifest, metadata and files. In both, the run
 * reports through channels that are emptied afterwards into plain records for the test to check.
 * Files are added to the backend first and published second, because publishing fixes the hashes
 * that link the documents.
 */
#include "testing/backend/install_files_fixture.hpp"
#include "testing/backend/install_job_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "backend/backend_state.hpp"
#include "backend/install/install_job.hpp"
#include "instance/library_paths.hpp"
#include "instance/local_instance.hpp"
#include "instance/manifest.hpp"
#include "testing/java_fakes.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"
#include "utils/paths.hpp"

namespace korvel::testing {
namespace {

// The entry of `kind` in the last snapshot; null when there is none.
const TaskEntry* last_entry_of(const std::vector<TaskSnapshot>& snapshots, TaskKind kind) {
  // The returned pointer leads into the last snapshot, so it is good only while something still
  // holds that snapshot.
  if (snapshots.empty()) return nullptr;
  const auto& last = *snapshots.back();
  auto it = std::find_if(last.begin(), last.end(), [&](const auto& e) { return e.kind == kind; });
  return it == last.end() ? nullptr : &*it;
}

// The error's full text; empty on success.
template <class R>
std::string error_text_of(const R& r) {
  return r ? "" : fmt::format("{:#}", r.error());
}

}  // namespace
}  // namespace korvel::testing

namespace korvel::testing::install_files {

namespace fs = std::filesystem;

// The parse result is dereferenced unchecked, so text must be a valid URL.
Url url(std::string_view text) { return *Url::parse(text); }

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  // A directory that does not exist gives an empty set, just like an empty one, because
  // directory_iterator would throw on it. Subdirectories are listed by name but not entered.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

std::vector<TaskEntry> Run::entries() const {
  // Returns a copy of the last snapshot, so the result does not depend on the Run staying alive.
  return snapshots.empty() ? std::vector<TaskEntry>{} : *snapshots.back();
}

const TaskEntry* Run::entry_of(TaskKind kind) const { return last_entry_of(snapshots, kind); }

std::string Run::error() const { return error_text_of(outcome); }

// Describes one library with a main jar and a natives jar for each of windows and linux. For
// "glfw" the name is "org.lwjgl:glfw:3.3.1" and the linux file is "glfw-3.3.1-natives-linux.jar".
// The size of 10 is a fixed figure, not measured from a file.
Library native_library(std::string artifact, const std::string& base_url) {
  Library lib;
  lib.name = "org.lwjgl:" + artifact + ":3.3.1";
  LibraryDownloads downloads;
  downloads.artifact = Download{"", url(base_url + "/" + artifact + ".jar"), 10};
  downloads.classifiers.emplace();
  for (std::string os : {"windows", "linux"}) {
    downloads.classifiers->emplace(
        "natives-" + os,
        Download{"", url(fmt::format("{}/{}-3.3.1-natives-{}.jar", base_url, artifact, os)), 10});
  }
  lib.downloads = downloads;
  // The values must equal the classifier keys made in the loop above, as they are how an operating
  // system is matched to its download.
  lib.natives = StringMap{{"windows", "natives-windows"}, {"linux", "natives-linux"}};
  return lib;
}

Fixture::Fixture(GamePlatform platform) {
  request.root = dir.path();
  request.instance_path = "instances/a";
  request.platform = std::move(platform);
  // Must name the same place as request.instance_path under the root, with the game directory
  // below it.
  game = dir / "instances/a/minecraft";
  fs::create_directories(game);
  VersionMetadata version;
  // natives() spells this id out in its path, so the two have to change together.
  version.id = "1.20";
  metadata.versions = {version};
  metadata.overrides_applied = true;
}

fs::path Fixture::natives() const { return dir / "natives/1.20"; }

fs::path Fixture::marker() const { return natives() / ".extracted"; }

fs::path Fixture::native_jar(std::string_view artifact) const {
  const auto& os = request.platform.os_name;
  // The artifact and the system each appear more than once, hence the numbered arguments: "glfw"
  // on linux gives libraries/org/lwjgl/glfw/3.3.1/natives-linux/glfw-3.3.1-natives-linux.jar.
  return dir / fmt::format("libraries/org/lwjgl/{0}/3.3.1/natives-{1}/{0}-3.3.1-natives-{1}.jar",
                           artifact, os);
}

// Adds two libraries to the first version and writes their natives jars straight to disk, without
// serving them. Each jar holds one file named after the artifact and system, such as "lwjgl.linux"
// with the text "lwjgl", and a META-INF entry beside it. Calling it twice would list the libraries
// twice.
void Fixture::add_natives() {
  for (std::string artifact : {"lwjgl", "glfw"}) {
    metadata.versions[0].libraries.push_back(native_library(artifact, server.base_url()));
    fs::create_directories(native_jar(artifact).parent_path());
    write_zip(native_jar(artifact), {zip_entry(artifact + "." + request.platform.os_name, artifact),
                                     zip_entry("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n")});
  }
}

Run Fixture::run(SyncPlan plan) {
  auto [jobs_tx, jobs_rx] = make_channel<JobEvent>();
  auto [ui_tx, ui_rx] = make_channel<BackendEvent>();
  // The key "a" is the one collect() expects on each task event.
  TaskReporter tasks("a", jobs_tx);
  Run out{
      block_on(install_planned_files(std::move(plan), metadata, request, tasks, ui_tx)), {}, {}};
  // Runs after block_on has returned, so the events of the finished install are already queued and
  // can be read without waiting.
  collect(out, jobs_rx, ui_rx);
  return out;
}

Run Fixture::run_planned(const HttpClient& client) {
  auto [jobs_tx, jobs_rx] = make_channel<JobEvent>();
  auto [ui_tx, ui_rx] = make_channel<BackendEvent>();
  TaskReporter tasks("a", jobs_tx);
  // Differs from run() in handing over a client and the metadata instead of a ready plan.
  Run out{block_on(install_instance_files(client, metadata, request, tasks, ui_tx)), {}, {}};
  collect(out, jobs_rx, ui_rx);
  return out;
}

void Fixture::collect(Run& out, JobReceiver& jobs, Receiver<BackendEvent>& ui) {
  for (auto p = jobs.try_receive(); p.value; p = jobs.try_receive()) {
    auto* tasks = std::get_if<job_event::InstanceTasks>(&*p.value);
    // An ASSERT returns from collect() only, which has to be void for it. The caller still gets
    // the Run, with the events gathered up to that point, and the test is marked as failed.
    ASSERT_NE(tasks, nullptr) << "the run sent a job event of its own";
    EXPECT_EQ(tasks->key, "a");
    out.snapshots.push_back(tasks->tasks);
  }
  // Notices are read after all the task events, so their order relative to the snapshots is not
  // kept.
  for (auto p = ui.try_receive(); p.value; p = ui.try_receive()) {
    auto* notice = std::get_if<backend_event::Notice>(&*p.value);
    ASSERT_NE(notice, nullptr);
    out.notices.push_back({*notice->message, notice->severity});
  }
}

// Serves body and returns the check that would fetch it, without writing the target file. The name
// "a.jar" is served at "/a.jar" and meant for files/a.jar. Without with_size the task carries no
// size, leaving the hash as the only measure of the content.
FileCheckTask Fixture::served(std::string name, std::string body, bool with_size) {
  server.serve_file("/" + name, body);
  std::optional<uint64_t> size;
  if (with_size) size = body.size();
  return FileCheckTask{size, server.url_of("/" + name), dir / "files" / name, sha1_hex_of(body)};
}

}  // namespace korvel::testing::install_files

// The loopback backend the install job's fixture holds, compiled here with it.
namespace korvel::testing {

InstallBackend::InstallBackend(std::string id, std::string version) : id_(std::move(id)) {
  VersionMetadata v;
  v.id = std::move(version);
  v.java_version = JavaVersion{17};
  // The version has to be in the list before set_client_jar is called below, because that writes
  // to versions.front().
  metadata.versions.push_back(std::move(v));
  metadata.id = id_;
  metadata.overrides_applied = true;
  metadata.resources_url_base = url("/objects/");
  metadata.authlib_injector.name = "moe.yushi:authlibinjector:1.2.5";
  // Uses id_ because the id parameter has been moved from. Including the id gives backends with
  // different ids different jar bytes.
  set_client_jar("client jar of " + id_);
  set_authlib_jar("authlib-injector jar");
}

InstallBackend::~InstallBackend() = default;

void InstallBackend::set_client_jar(const std::string& body) {
  set_client_record(sha1_hex_of(body), body.size(), body);
}

// The hash and size are taken as given and not compared with body, so a test can publish a record
// that does not fit the served bytes. Without a body, whatever was served at this path before
// stays there.
void InstallBackend::set_client_record(std::string sha1, uint64_t size,
                                       std::optional<std::string> body) {
  serve("/files/client.jar", body);
  metadata.versions.front().downloads =
      Downloads{Download{std::move(sha1), url("/files/client.jar"), size}};
}

void InstallBackend::set_authlib_jar(const std::string& body) {
  serve("/files/authlib.jar", body);
  LibraryDownloads downloads;
  downloads.artifact = Download{sha1_hex_of(body), url("/files/authlib.jar"), body.size()};
  metadata.authlib_injector.downloads = downloads;
}

void InstallBackend::add_library(const std::string& name, const std::string& body) {
  add_library_record(name, sha1_hex_of(body), body.size(), body);
}

void InstallBackend::add_library_record(const std::string& name, std::string sha1, uint64_t size,
                                        std::optional<std::string> body) {
  // The name must be a valid library name, as the result is dereferenced unchecked. The same path
  // is used for serving and for the download URL, so the two cannot drift apart.
  std::string path = "/libraries/" + *library_relative_path(name);
  serve(path, body);
  Library lib;
  lib.name = name;
  LibraryDownloads downloads;
  downloads.artifact = Download{std::move(sha1), url(path), size};
  lib.downloads = downloads;
  // Appends without looking for an earlier library of that name, and always to the first version.
  metadata.versions.front().libraries.push_back(std::move(lib));
}

void InstallBackend::add_asset(const std::string& name, const std::string& body) {
  add_asset_record(name, sha1_hex_of(body), body.size(), body);
}

void InstallBackend::add_asset_record(const std::string& name, const std::string& hash,
                                      uint64_t size, std::optional<std::string> body) {
  // The prefix matches the resources_url_base set in the constructor. The path comes from the
  // hash, so two assets with equal bytes share one served object.
  serve("/objects/" + asset_object_url_ref(hash), body);
  // Keyed by name, so adding an asset again replaces its record. The change reaches clients with
  // the next publish().
  assets_.objects[name] = ObjectData{hash, size};
}

// Works from the inside out, since each document carries the hash of the one before: the index
// goes into the metadata, and the metadata into the manifest. Another order would publish stale
// hashes. Anything added or changed later needs a new call.
void InstallBackend::publish() {
  index_bytes = json_write(assets_);
  const std::string& index = index_bytes;
  server.serve_file("/files/index-5.json", index);
  metadata.versions.front().asset_index =
      AssetIndex{"5", sha1_hex_of(index), url("/files/index-5.json")};
  meta_bytes = *ser_instance_metadata(metadata);
  server.serve_file(meta_path(), meta_bytes);
  InstanceManifestEntry entry;
  entry.id = id_;
  entry.url = url(meta_path());
  entry.sha1 = sha1_hex_of(meta_bytes);
  entry.required_java_version = "17";
  // A new object each time, so catalogs handed out earlier keep the manifest they were given.
  manifest = std::make_shared<InstanceManifest>();
  manifest->instances.push_back(std::move(entry));
  server.serve_file("/manifest.json", json_write(*manifest));
}

std::string InstallBackend::manifest_url() const { return server.url("/manifest.json"); }

std::string InstallBackend::meta_path() const { return "/instances/" + id_ + "/meta.json"; }

std::string InstallBackend::key() const { return remote_instance_handle(manifest_url(), id_); }

RemoteSource InstallBackend::source() const { return RemoteSource{url("/manifest.json"), id_}; }

// Call publish() first: until then the manifest is null although the status says Loaded.
std::unordered_map<std::string, CatalogState> InstallBackend::catalogs() const {
  CatalogState state;
  state.manifest = manifest;
  state.status = CatalogStatus::Loaded;
  return {{manifest_url(), state}};
}

size_t InstallBackend::file_requests() const {
  // The asset index counts as a file here. With 10 requests in all, one for the metadata and one
  // for the manifest, the result is 8.
  return server.total_requests() - server.request_count(meta_path()) -
         server.request_count("/manifest.json");
}

Url InstallBackend::url(std::string_view path) const { return server.url_of(path); }

void InstallBackend::serve(const std::string& path, const std::optional<std::string>& body) {
  if (body) server.serve_file(path, *body);
}

}  // namespace korvel::testing

// The install job tests' fixture, here with the install-files one, whose
// headers it shares.
namespace korvel::testing::install_job {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

LocalInstance local(std::string handle, std::string id, std::optional<RemoteSource> source,
                    LocalInstanceState state) {
  LocalInstance i;
  i.handle = InstanceHandle(std::move(handle));
  i.id = std::move(id);
  i.source = std::move(source);
  i.state = state;
  return i;
}

const TaskEntry* Sent::last_entry(TaskKind kind) const { return last_entry_of(snapshots, kind); }

InstallRun::InstallRun()
    : java(fake_java(dir / "jdk/bin/java", "17.0.9", java_runs)),
      jobs(make_channel<JobEvent>()),
      ui(make_channel<BackendEvent>()) {
  fs::create_directories(bin);
  backend.add_library("org.example:core:1.0", "core library bytes");
  backend.add_asset("minecraft/sounds/a.ogg", "sound a");
  backend.add_asset("minecraft/lang/en.json", "{\"lang\":1}");
  // Has to follow the additions above, or the served index and metadata would lack them.
  backend.publish();
  vendor.set_response(std::string(kPackages), {200, "[]", "application/json"});
}

InstallRun::~InstallRun() = default;

fs::path InstallRun::instance(std::string_view id) const {
  return data / "instances" / std::string(id);
}

InstallRequest InstallRun::request(std::string key, bool launch, bool force) {
  JobServices services;
  // Short timeouts keep a test with a silent server from hanging for long.
  services.client = HttpClient([] {
    HttpClientOptions o;
    o.connect_timeout = 2s;
    o.stall_timeout = 2s;
    return o;
  }());
  services.ui_events = ui.first;
  services.job_events = jobs.first;
  // The search is given no known installations and a PATH made from bin, so what it finds does not
  // depend on the Java set up on the host.
  services.java = {vendor.url_of("/"),
                   JavaSearchPlaces{[] { return std::vector<JavaInstallation>(); },
                                    env_with_path(bin.string())}};
  LoopSnapshot loop;
  loop.data_dir = data;
  // The records and catalogs are copied here, so changes to locals or a later publish() do not
  // affect a request already made.
  loop.local_instances = locals;
  loop.catalogs = backend.catalogs();
  InstallRequest r;
  r.instance_key = key;
  r.services = std::make_shared<const JobServices>(std::move(services));
  r.loop = std::make_shared<const LoopSnapshot>(std::move(loop));
  r.options.launch = launch;
  r.options.force = force;
  r.java_path = java.string();
  // Uses the same key as r.instance_key, so that progress is reported for the instance being
  // installed.
  r.tasks = TaskReporter(key, jobs.first);
  return r;
}

Result<InstallOutcome, GeneralError> InstallRun::run(InstallRequest r) {
  return block_on(install_instance(std::move(r)));
}

// Empties the job channel and sorts its events by type, so a second call returns only what was
// sent in between. Events of other types are merely counted, which lets a test notice one it did
// not expect. The ui channel is left unread.
Sent InstallRun::sent() {
  Sent out;
  for (auto p = jobs.second.try_receive(); p.value; p = jobs.second.try_receive()) {
    if (auto* t = std::get_if<job_event::InstanceTasks>(&*p.value)) {
      out.snapshots.push_back(t->tasks);
    } else if (auto* j = std::get_if<job_event::JavaResolved>(&*p.value)) {
      out.java.push_back(*j);
    } else if (auto* a = std::get_if<job_event::AccountRefreshed>(&*p.value)) {
      out.refreshed.push_back(*a);
    } else {
      ++out.other;
    }
  }
  return out;
}

std::string error_of(const Result<InstallOutcome, GeneralError>& r) { return error_text_of(r); }

}  // namespace korvel::testing::install_job
