#include "utils/java.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>

#include "utils/platform/process.hpp"

namespace korvel {
namespace {

bool is_executable_file(const std::filesystem::path& p) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return false;
#ifdef _WIN32
  return true;
#else
  return access(p.c_str(), X_OK) == 0;
#endif
}

}  // namespace

std::optional<std::filesystem::path> find_in_path(std::string_view name,
                                                  const platform::EnvLookup& env) {
  if (name.empty()) return std::nullopt;
  std::filesystem::path candidate{std::string(name)};
  auto suffix = platform::executable_suffix(platform::host_os());
  auto try_one = [&](const std::filesystem::path& p) -> std::optional<std::filesystem::path> {
    if (is_executable_file(p)) return p;
    if (!suffix.empty() && p.extension().empty()) {
      auto with = p;
      with += std::string(suffix);
      if (is_executable_file(with)) return with;
    }
    return std::nullopt;
  };
  // A name with a directory part is taken as a path, as a shell does.
  if (candidate.has_parent_path()) return try_one(candidate);
  auto path_var = env("PATH");
  if (!path_var) return std::nullopt;
  const char sep = platform::host_os() == platform::Os::Windows ? ';' : ':';
  std::string_view rest = *path_var;
  while (true) {
    auto cut = rest.find(sep);
    auto dir = rest.substr(0, cut);
    if (!dir.empty()) {
      if (auto found = try_one(std::filesystem::path(std::string(dir)) / candidate)) return found;
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return std::nullopt;
}

std::optional<std::string> parse_java_version_output(std::string_view output) {
  auto open = output.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  auto close = output.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(output.substr(open + 1, close - open - 1));
}

bool is_x86_64_executable(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 64> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  auto got = static_cast<size_t>(in.gcount());
  if (got >= 20 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    // e_machine at offset 18, in the file's byte order; 62 is x86-64.
    unsigned machine = head[5] == 2 ? (head[18] << 8 | head[19]) : (head[19] << 8 | head[18]);
    return machine == 62;
  }
  if (got >= 64 && head[0] == 'M' && head[1] == 'Z') {
    uint32_t pe = head[60] | head[61] << 8 | head[62] << 16 | static_cast<uint32_t>(head[63]) << 24;
    std::array<unsigned char, 6> sig{};
    in.clear();
    in.seekg(pe);
    in.read(reinterpret_cast<char*>(sig.data()), sig.size());
    return in.gcount() == 6 && sig[0] == 'P' && sig[1] == 'E' && sig[2] == 0 && sig[3] == 0 &&
           (sig[4] | sig[5] << 8) == 0x8664;
  }
  return false;
}

Task<JavaProbe> validate_java_executable(std::filesystem::path path) {
  JavaProbe probe;
  probe.is_x86_64 = co_await run_blocking([&] { return is_x86_64_executable(path); });
  platform::ProcessSpec spec;
  spec.program = path;
  spec.args.push_back("-version");
  auto out = co_await platform::run_capture(std::move(spec), std::chrono::seconds(30));
  if (out) {
    // Java prints its version on standard error; some builds use output.
    probe.version = parse_java_version_output(out->stderr_text);
    if (!probe.version) probe.version = parse_java_version_output(out->stdout_text);
  }
  co_return probe;
}

bool java_version_matches(std::string_view version, std::string_view major) {
  if (version.substr(0, major.size()) == major) return true;
  return version.size() >= 2 + major.size() && version.substr(0, 2) == "1." &&
         version.substr(2, major.size()) == major;
}

}  // namespace korvel
