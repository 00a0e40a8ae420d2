// The registry reader of the Windows build.
#if defined(_WIN32)

#include <windows.h>

#include "utils/platform/java_registry.hpp"

namespace korvel::platform {
namespace {

// Converts in two passes, the first only to learn the length. The explicit input length leaves the
// terminator out of the count; std::wstring supplies its own.
std::wstring widen(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Text that is not valid UTF-16 gives none instead of replacement characters, because an altered
// key name could no longer be used to open the key. Empty text gives none too.
std::optional<std::string> narrow_strict(const wchar_t* text, DWORD len) {
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(len), nullptr,
                              0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(len), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// Owns one open key under HKEY_LOCAL_MACHINE and closes it on destruction. A failed open leaves a
// null handle, which callers check through get(). Copying is disabled because two owners would
// close the same handle twice.
class Key {
 public:
  explicit Key(const std::string& path) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, widen(path).c_str(), 0, KEY_READ, &key_) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

class WindowsRegistryReader : public RegistryReader {
 public:
  std::optional<std::vector<std::string>> subkey_names(const std::string& path) const override {
    Key key(path);
    if (!key.get()) return std::nullopt;
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];
      // Reset on each turn because the call overwrites it with the name's length. Key names have
      // at most 255 characters, so 256 leaves room for the terminator.
      DWORD len = 256;
      LONG rc = RegEnumKeyExW(key.get(), index, name, &len, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) continue;
      if (auto text = narrow_strict(name, len)) names.push_back(std::move(*text));
    }
    return names;
  }

  bool can_open(const std::string& path) const override { return Key(path).get() != nullptr; }

  std::optional<RegistryValue> value(const std::string& path,
                                     const std::string& name) const override {
    Key key(path);
    if (!key.get()) return std::nullopt;
    auto wname = widen(name);
    RegistryValue value;
    DWORD size = 2048;
    for (;;) {
      value.data.assign(size, '\0');
      DWORD type = 0;
      LONG rc = RegQueryValueExW(key.get(), wname.c_str(), nullptr, &type,
                                 reinterpret_cast<BYTE*>(value.data.data()), &size);
      // The call has stored the needed byte count in size, so the next turn retries with a buffer
      // that large.
      if (rc == ERROR_MORE_DATA) continue;
      if (rc != ERROR_SUCCESS) return std::nullopt;
      value.type = type;
      // Cuts the zero padding down to the bytes actually stored.
      value.data.resize(size);
      return value;
    }
  }
};

}  // namespace

// Goes through the rows in table order and keeps a runtime listed under two keys twice. The
// environment plays no part here.
std::vector<JavaInstallation> recorded_java_installations(const EnvLookup&) {
  WindowsRegistryReader reader;
  std::vector<JavaInstallation> found;
  for (const auto& row : kJavaRegistryRows) {
    auto rows = registry_java_candidates(reader, row.key, row.suffix, row.home_value);
    found.insert(found.end(), rows.begin(), rows.end());
  }
  return found;
}

}  // namespace korvel::platform

#endif
