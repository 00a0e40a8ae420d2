#include "launcher/startup.hpp"

#include <system_error>

#include "utils/paths.hpp"

namespace korvel {

namespace {
constexpr std::string_view kTarget = "launcher";
}  // namespace

std::string product_dir_name(std::string_view product_name) {
  std::string mapped;
  for (char c : product_name) {
    if (c >= 'A' && c <= 'Z') {
      mapped.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      mapped.push_back(c);
    } else {
      mapped.push_back('-');
    }
  }
  std::string out;
  for (char c : mapped) {
    if (c == '-' && (out.empty() || out.back() == '-')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "launcher" : out;
}

DataDirSources DataDirSources::system() {
  return DataDirSources{
      platform::process_env(),
      [] { return platform::user_data_dir(); },
      [] { return platform::current_dir(); },
  };
}

std::filesystem::path resolve_data_dir(const DataDirSources& sources) {
  if (auto dir = sources.env(kDataDirEnv); dir && !dir->empty()) {
    return std::filesystem::path(*dir);
  }
  std::optional<std::filesystem::path> base = sources.user_data_dir();
  if (!base) base = sources.current_dir();
  if (!base) base = std::filesystem::path(".");
  return *base / product_dir_name(kProductName);
}

StartupLogging::~StartupLogging() {
  if (output_id_ != 0) remove_log_output(output_id_);
}

Result<std::unique_ptr<StartupLogging>, GeneralError> set_up_logging(
    const std::filesystem::path& data_dir, const platform::EnvLookup& env, std::FILE* console) {
  auto logs = data_dir / logs_dir_name();
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  if (ec) {
    return Err(with_context(IoError(ec),
                            fmt::format("failed to create log directory {}", path_display(logs))));
  }
  std::unique_ptr<StartupLogging> logging(new StartupLogging());
  logging->log_file_ = logs / "launcher.log";
  auto file = FileLogSink::open_append(logging->log_file_);
  if (!file) {
    return Err(with_context(
        file.error(), fmt::format("failed to open log file {}", path_display(logging->log_file_))));
  }
  apply_log_filter(parse_log_filter(env(kLogLevelEnv)));
  logging->output_id_ = add_line_output({std::make_shared<ConsoleLogSink>(console), *file});
  return logging;
}

int run_launcher(const DataDirSources& sources, std::FILE* out, std::FILE* err,
                 const std::function<int(const std::filesystem::path&)>& run) {
  auto data_dir = resolve_data_dir(sources);
  auto logging = set_up_logging(data_dir, sources.env, out);
  if (!logging) {
    std::string text = fmt::format("Error: {:?}\n", logging.error());
    std::fwrite(text.data(), 1, text.size(), err);
    std::fflush(err);
    return 1;
  }
  log_info(kTarget, "{} {} starting with data directory {}", kProductName, kLauncherVersion,
           path_display(data_dir));
  return run ? run(data_dir) : 0;
}

}  // namespace korvel
