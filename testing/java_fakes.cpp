#include "testing/java_fakes.hpp"

#include <archive.h>

#include <fstream>

namespace korvel::testing {

namespace fs = std::filesystem;

fs::path write_script(const fs::path& path, std::string_view body) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement. Linux
  // refuses to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

std::string fake_java_body(std::string_view version, const std::optional<fs::path>& runs) {
  std::string body;
  if (runs) body += "echo run >> '" + runs->string() + "'\n";
  // The single quotes keep the double quotes around the version in the output. It goes to stderr,
  // where a real `java -version` prints its banner.
  body += "echo 'openjdk version \"" + std::string(version) + "\" 2024-01-16' >&2\n";
  return body;
}

fs::path fake_java(const fs::path& path, std::string_view version, const fs::path& runs) {
  return write_script(path, fake_java_body(version, runs));
}

size_t run_count(const fs::path& runs) {
  std::ifstream in(runs);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

platform::EnvLookup env_with_path(std::string path) {
  // Captured by value, so the lookup may outlive the argument.
  return [path](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "PATH") return path;
    return std::nullopt;
  };
}

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* buf, const void* data, size_t n) -> la_ssize_t {
        static_cast<std::string*>(buf)->append(static_cast<const char*>(data), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    // The symlink case comes first because a symlink has a link target too; any other entry with a
    // target becomes a hard link.
    if (e.type == AE_IFLNK) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.link.c_str());
    } else if (!e.link.empty()) {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.link.c_str());
    } else {
      archive_entry_set_filetype(entry, e.type);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    }
    // A directory ignores its entry's mode: the default 0644 has no search bit, so nothing below
    // it could be opened.
    archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : e.mode);
    archive_write_header(a, entry);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing pushes the last compressed bytes through the callback into `out`, so it must come
  // before the return.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::vector<TarEntry> java_runtime_entries(std::string top, std::string version,
                                           std::optional<std::string> java_body) {
  std::string script =
      "#!/bin/sh\n" + java_body.value_or("echo 'openjdk version \"" + version + "\"' >&2\n");
  // Parents come before their contents. For top "jre" the names are jre/, jre/bin/, jre/bin/java
  // and jre/release; java's mode 04755 is 0755 plus the setuid bit.
  return {{top + "/", "", AE_IFDIR},
          {top + "/bin/", "", AE_IFDIR},
          {top + "/bin/java", script, AE_IFREG, 04755},
          {top + "/release", "JAVA_VERSION=\"" + version + "\"\n"}};
}

}  // namespace korvel::testing
