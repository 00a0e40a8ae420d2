// The Windows side of the platform layer.
#if defined(_WIN32)

#include <windows.h>
// clang-format off
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <string>
#include <vector>

#include "utils/platform/platform.hpp"

namespace korvel::platform {

// Asks Windows for directories, UI languages, process state and long path names, and turns its
// wide-character answers into standard paths and UTF-8 strings. The functions share no state and
// need no order of calls. A failure becomes an empty optional, an empty list or, for
// long_path_name, an IoError; the EnvLookup parameters go unused here.
std::optional<std::filesystem::path> user_data_dir(const EnvLookup&) {
  PWSTR raw = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw) != S_OK) {
    // The buffer is the caller's to free even when the call fails; while raw is still null,
    // CoTaskMemFree does nothing.
    CoTaskMemFree(raw);
    return std::nullopt;
  }
  std::filesystem::path dir(raw);
  CoTaskMemFree(raw);
  return dir;
}

std::optional<std::filesystem::path> current_dir() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring buf(size, L'\0');
  DWORD written = GetCurrentDirectoryW(size, buf.data());
  // The first call counts the terminator and a successful second one does not, so written is
  // normally size - 1. A value of size or more means the directory became longer between the
  // calls.
  if (written == 0 || written >= size) return std::nullopt;
  buf.resize(written);
  return std::filesystem::path(buf);
}

std::vector<std::string> preferred_ui_languages(const EnvLookup&) {
  ULONG count = 0;
  ULONG size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size)) return {};
  std::vector<wchar_t> buf(size);
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buf.data(), &size)) return {};
  std::vector<std::string> out;
  // Names stand one after another, each ended by a zero, with one more zero at the end. For
  // "en-US\0de-DE\0\0" the entries are [0,5) and [6,11); the last zero gives an empty entry, which
  // is dropped.
  size_t start = 0;
  for (size_t i = 0; i < buf.size(); ++i) {
    if (buf[i] != L'\0') continue;
    if (i > start) {
      // Entries that are not valid UTF-16 are skipped.
      int wlen = static_cast<int>(i - start);
      int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, buf.data() + start, wlen, nullptr,
                                  0, nullptr, nullptr);
      if (n > 0) {
        std::string entry(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, buf.data() + start, wlen, entry.data(),
                            n, nullptr, nullptr);
        out.push_back(std::move(entry));
      }
    }
    start = i + 1;
  }
  return out;
}

uint32_t current_process_id() { return static_cast<uint32_t>(GetCurrentProcessId()); }

bool process_exists(uint32_t pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  // Denied access still proves that the process is there.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

Result<std::filesystem::path, IoError> long_path_name(const std::filesystem::path& path) {
  std::vector<wchar_t> out(32768, L'\0');
  DWORD n = GetLongPathNameW(path.c_str(), out.data(), static_cast<DWORD>(out.size()));
  if (n == 0) {
    return Err(IoError(std::error_code(static_cast<int>(GetLastError()), std::system_category())));
  }
  return std::filesystem::path(std::wstring(out.data(), n));
}

}  // namespace korvel::platform

#endif
