#pragma once
// What the tests of the backend's commands share: the backend test support
// and the names they read it by. A test takes them with
// `using namespace testing::command_test;`.

#include <filesystem>
#include <string_view>

#include "testing/backend/backend_test_support.hpp"

namespace korvel::testing::command_test {

using korvel::testing::BackendHarness;
using korvel::testing::is;
using korvel::testing::notice_texts;
using korvel::testing::publications;
using korvel::testing::read_text;
using korvel::testing::TempDir;
using korvel::testing::write_text;
namespace fs = std::filesystem;
namespace bc = backend_command;
inline constexpr std::string_view kHandle = kAlphaHandle;

}  // namespace korvel::testing::command_test
