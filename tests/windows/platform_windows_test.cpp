// The Windows platform layer against the real system (under Wine in this build's tests).
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>

#include <nlohmann/json.hpp>

#include "lib/icon_bitmap/icon_bitmap.h"
#include "platform/environment.h"
#include "platform/icon.h"
#include "platform/installer_start.h"
#include "platform/internet_settings.h"
#include "platform/module.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/single_instance.h"
#include "platform/temp_dir.h"
#include "platform/thread.h"
#include "platform/windows/program_icon.h"
#include "platform/windows/shell_execute_error.h"
#include "platform/windows/user_sid.h"
#include "src/update/http/proxies.h"
#include "src/update/install/command_line.h"
#include "tests/support/scratch_dir.h"
#include "tests/windows/child_process.h"

namespace harrowick {
namespace {

using testing::Child;
using testing::ScratchDir;

TEST(WindowsEnvironment, ValuesComeBackAsUtf8AndLoneSurrogatesAreNotUnicode) {
  struct Case {
    const wchar_t* value;  // nullptr: unset
    platform::EnvValue expected;
  };
  const Case cases[] = {
      {L"plain", std::string("plain")},
      {L"caf\u00e9 \U0001F600", std::string("caf\xC3\xA9 \xF0\x9F\x98\x80")},
      {L"", std::string()},
      {nullptr, platform::EnvAbsent{}},
      {L"a\xD800z", platform::EnvNotUnicode{}},
      {L"\xDC00", platform::EnvNotUnicode{}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"HARROWICK_TEST_VALUE", c.value));
    const auto value = platform::read_env_var("HARROWICK_TEST_VALUE");
    EXPECT_EQ(value.index(), c.expected.index()) << c.expected.index();
    if (const auto* text = std::get_if<std::string>(&c.expected)) {
      EXPECT_EQ(std::get<std::string>(value), *text);
    }
  }
  // Longer than the first buffer the reader tries.
  const std::wstring long_value(5000, L'x');
  ::SetEnvironmentVariableW(L"HARROWICK_TEST_VALUE", long_value.c_str());
  EXPECT_EQ(platform::env_text("HARROWICK_TEST_VALUE"), std::string(5000, 'x'));
  ::SetEnvironmentVariableW(L"HARROWICK_TEST_VALUE", nullptr);
}

TEST(WindowsOsError, SystemMessageThenCode) {
  const auto error = platform::OsError::from_code(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error.code(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error.text(), platform::system_error_message(2) + " (os error 2)");
  EXPECT_FALSE(platform::system_error_message(2).empty());
  EXPECT_NE(platform::system_error_message(2).back(), '\n');

  ::CreateFileW(L"Z:\\no\\such\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(platform::OsError::last().code(), ERROR_PATH_NOT_FOUND);
}

TEST(WindowsTempDir, NewFoldersAndFilesAreTheUsersAlone) {
  ScratchDir scratch;
  const auto folder = scratch.path() / "made";
  EXPECT_EQ(platform::create_new_directory(folder), true);
  EXPECT_EQ(platform::create_new_directory(folder), false);
  EXPECT_FALSE(platform::create_new_directory(scratch.path() / "missing" / "x").has_value());

  const std::uint8_t bytes[] = {'M', 'Z', 0, 1};
  const auto file = folder / "installer.exe";
  ASSERT_TRUE(platform::write_new_file(file, bytes, true).has_value());
  const auto again = platform::write_new_file(file, bytes, false);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code(), ERROR_FILE_EXISTS);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("MZ\0\1", 4));

  // No entry for anyone but the user; the system's own accounts may keep theirs (Wine derives
  // the list from the file's Unix mode and names the system account beside the user).
  const std::wstring user = platform::current_user_sid().value();
  for (const auto& path : {folder, file}) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &dacl, nullptr, &descriptor),
              DWORD{ERROR_SUCCESS});
    ASSERT_NE(dacl, nullptr);
    bool user_listed = false;
    for (WORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      ASSERT_TRUE(::GetAce(dacl, i, &ace));
      wchar_t* sid = nullptr;
      ASSERT_TRUE(::ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid));
      const std::wstring who = sid;
      ::LocalFree(sid);
      user_listed = user_listed || who == user;
      // The user, the local system, the administrators.
      EXPECT_TRUE(who == user || who == L"S-1-5-18" || who == L"S-1-5-32-544")
          << path << " grants " << platform::from_wide_lossy(who);
    }
    EXPECT_TRUE(user_listed) << path;
    ::LocalFree(descriptor);
  }

  std::filesystem::create_directory(folder / "sub");
  auto entries = platform::list_directory(folder);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  for (const auto& entry : *entries)
    EXPECT_EQ(entry.is_regular_file, entry.name == "installer.exe") << entry.name;
  EXPECT_FALSE(platform::list_directory(folder / "missing").has_value());
}

TEST(WindowsThread, RunsOnAStackOfTheAskedSize) {
  std::atomic<bool> ran = false;
  // Touches most of an 8 MiB stack; the default 2 MiB stack of a thread would overflow.
  auto result = platform::run_on_thread("context", 8 << 20, [&ran] {
    volatile char big[6 << 20];
    big[0] = 1;
    big[sizeof big - 1] = 1;
    ran = big[0] == 1;
  });
  EXPECT_TRUE(result.has_value());
  EXPECT_TRUE(ran);

  bool never = false;
  auto failed = platform::run_on_thread("huge", SIZE_MAX / 2, [&never] { never = true; });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().step, platform::ThreadStep::Create);
  EXPECT_FALSE(never);
}

TEST(WindowsRandom, FillsFromTheSystemSource) {
  std::array<std::uint8_t, 32> a{}, b{};
  platform::random_bytes(a);
  platform::random_bytes(b);
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::uint8_t, 32>{}));
}

TEST(WindowsStderr, LinesAreWholeWhenRedirectedAndDroppedWithoutAStream) {
  Child captured({"stderr", "one line \xC3\xA9"}, Child::Stderr::Capture);
  ASSERT_TRUE(captured.started());
  auto run = captured.wait();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0u);
  EXPECT_EQ(run->standard_error, "one line \xC3\xA9\n");

  Child without({"stderr", "lost"}, Child::Stderr::None);
  run = without.wait();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0u);

  Child fatal({"fatal", "stopped here"}, Child::Stderr::Capture);
  run = fatal.wait();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 101u);
  EXPECT_EQ(run->standard_error, "stopped here\n");
}

// Arguments that the Windows rules treat specially, each handed to a real process.
const std::vector<std::string> kAwkwardArguments = {
    "abc",
    "",
    "a b",
    "a/b",
    "C:\\Program Files\\",
    "say \"hi\"",
    "x\\\"y",
    "--flag=a b",
    "-v",
    "tab\there",
    "trailing\\\\",
    "\\\\server\\share",
    "a\\\\b c",
    "caf\xC3\xA9 \xE2\x82\xAC",
    "\"",
    "\\",
};

nlohmann::json read_record(const std::filesystem::path& file) {
  auto text = testing::wait_for_file(file, std::chrono::seconds(30));
  if (!text)
    return nullptr;
  return nlohmann::json::parse(*text);
}

TEST(WindowsCommandLine, TheProgramReceivesEachArgumentUnchanged) {
  ScratchDir scratch;
  const auto file = scratch.path() / "record.json";
  ::SetEnvironmentVariableW(L"HARROWICK_TEST_RECORD", file.c_str());
  Child child(kAwkwardArguments);
  ::SetEnvironmentVariableW(L"HARROWICK_TEST_RECORD", nullptr);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait());
  const auto record = read_record(file);
  ASSERT_TRUE(record.is_object());
  auto args = record["args"].get<std::vector<std::string>>();
  ASSERT_FALSE(args.empty());
  args.erase(args.begin());
  EXPECT_EQ(args, kAwkwardArguments);
  EXPECT_EQ(record["split"], record["args"]);
}

// The installer start's quoting, through the shell's "open" verb, split by the started program.
TEST(WindowsInstallerStart, InstallerArgumentsArriveAsTheyWereGiven) {
  ScratchDir scratch;
  const auto file = scratch.path() / "installer.json";
  std::vector<std::string> launch_args = {"harrowick.exe"};
  launch_args.insert(launch_args.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  update::InstallerOptions options;
  options.launch_args = launch_args;
  const auto child = platform::from_wide_lossy(testing::test_child_path().native());
  const auto parameters =
      update::installer_parameters(update::InstallerKind::Executable, child, options);

  ::SetEnvironmentVariableW(L"HARROWICK_TEST_RECORD", file.c_str());
  const auto started = platform::start_installer(child, parameters);
  ::SetEnvironmentVariableW(L"HARROWICK_TEST_RECORD", nullptr);
  ASSERT_TRUE(started.has_value()) << started.error().text();
  const auto record = read_record(file);
  ASSERT_TRUE(record.is_object());
  std::vector<std::string> expected = {"/P", "/UPDATE", "/R", "/ARGS"};
  expected.insert(expected.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
  auto split = record["split"].get<std::vector<std::string>>();
  ASSERT_FALSE(split.empty());
  split.erase(split.begin());
  EXPECT_EQ(split, expected);
}

// A package goes to msiexec.exe in the system folder that SYSTEMROOT names, with the
// parameters' text exactly as written.
TEST(WindowsInstallerStart, PackagesGoToMsiexecOfTheSystemFolder) {
  ScratchDir scratch;
  const auto msiexec = scratch.path() / "System32" / "msiexec.exe";
  std::filesystem::create_directories(msiexec.parent_path());
  std::filesystem::copy_file(testing::test_child_path(), msiexec);
  const auto file = scratch.path() / "msiexec.json";
  const std::vector<std::string> launch_args = {"harrowick.exe", "a b", ""};
  update::InstallerOptions options;
  options.launch_args = launch_args;
  const auto parameters = update::installer_parameters(
      update::InstallerKind::WindowsInstallerPackage, R"("C:\a dir\Harrowick.msi")", options);

  wchar_t old_root[MAX_PATH];
  const DWORD old_length = ::GetEnvironmentVariableW(L"SYSTEMROOT", old_root, MAX_PATH);
  ::SetEnvironmentVariableW(L"SYSTEMROOT", scratch.path().c_str());
  ::SetEnvironmentVariableW(L"HARROWICK_TEST_RECORD", file.c_str());
  const auto started = platform::start_package_installer(parameters);
  ::SetEnvironmentVariableW(L"HARROWICK_TEST_RECORD", nullptr);
  ASSERT_TRUE(started.has_value()) << started.error().text();
  const auto record = read_record(file);
  ASSERT_TRUE(record.is_object());
  EXPECT_TRUE(record["raw"].get<std::string>().ends_with(
      R"( /i "C:\a dir\Harrowick.msi" /passive /promptrestart AUTOLAUNCHAPP=True )"
      R"(LAUNCHAPPARGS="""a b"" """"")"))
      << record["raw"];

  // A system folder without msiexec.exe.
  const auto bare = scratch.path() / "bare";
  std::filesystem::create_directories(bare / "System32");
  ::SetEnvironmentVariableW(L"SYSTEMROOT", bare.c_str());
  const auto refused = platform::start_package_installer(parameters);
  ::SetEnvironmentVariableW(L"SYSTEMROOT", old_length ? old_root : nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), platform::OsError::from_code(ERROR_FILE_NOT_FOUND).text());
}

TEST(WindowsInstallerStart, FailuresAreTheShellsValues) {
  ScratchDir scratch;
  const auto missing = platform::from_wide_lossy((scratch.path() / "missing.exe").native());
  const auto refused = platform::start_installer(missing, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), platform::OsError::from_code(ERROR_FILE_NOT_FOUND).text());

  struct Case {
    std::intptr_t result;
    std::string text;
  };
  const Case cases[] = {
      {0, "the system is out of memory or resources"},
      {2, platform::OsError::from_code(2).text()},
      {3, platform::OsError::from_code(3).text()},
      {5, platform::OsError::from_code(5).text()},
      {8, platform::OsError::from_code(8).text()},
      {11, platform::OsError::from_code(11).text()},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {4, "ShellExecuteW failed with code 4"},
      {12, "ShellExecuteW failed with code 12"},
      {25, "ShellExecuteW failed with code 25"},
      {-7, "ShellExecuteW failed with code -7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::shell_execute_error(c.result).text(), c.text) << c.result;
}

// Writes the user's Internet settings in the registry (of this test's own Wine prefix) and
// puts back what was there.
class InternetSettingsKey {
 public:
  InternetSettingsKey() {
    ::RegCreateKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  }
  ~InternetSettingsKey() {
    for (const auto* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"})
      ::RegDeleteValueW(key_, name);
    ::RegCloseKey(key_);
  }
  void set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(::RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size),
              LSTATUS{ERROR_SUCCESS});
  }
  void remove(const wchar_t* name) { ::RegDeleteValueW(key_, name); }
  void set_text(const wchar_t* name, const std::wstring& text) {
    set(name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
  }

 private:
  HKEY key_ = nullptr;
};

TEST(WindowsInternetSettings, StoredTypesDecideWhatCounts) {
  InternetSettingsKey key;
  const DWORD one = 1;
  const std::uint8_t binary[] = {1, 0, 0, 0};
  key.set(L"ProxyEnable", REG_DWORD, &one, sizeof one);
  key.set_text(L"ProxyServer", L"127.0.0.1:3128");
  key.set(L"ProxyOverride", REG_BINARY, binary, sizeof binary);
  EXPECT_EQ(platform::read_user_proxy_settings(),
            (platform::UserProxySettings{
                .enabled = true, .server = "127.0.0.1:3128", .bypass_list = std::nullopt}));

  // A text without its terminating zero, and an expandable text, count as text.
  const std::wstring unterminated = L"*.corp.test;<local>";
  key.set(L"ProxyServer", REG_EXPAND_SZ, L"10.0.0.1:8080", 14 * sizeof(wchar_t));
  key.set(L"ProxyOverride", REG_SZ, unterminated.data(),
          DWORD(unterminated.size() * sizeof(wchar_t)));
  auto settings = platform::read_user_proxy_settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->server, "10.0.0.1:8080");
  EXPECT_EQ(settings->bypass_list, "*.corp.test;<local>");

  // "ProxyEnable" is a non-zero number below 2^32, of either width; nothing else switches the
  // proxy on.
  struct Case {
    DWORD type;
    std::vector<std::uint8_t> data;
    bool enabled;
  };
  const Case cases[] = {
      {REG_DWORD, {0, 0, 0, 0}, false},
      {REG_DWORD, {7, 0, 0, 0}, true},
      {REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, true},
      {REG_QWORD, {0, 0, 0, 0, 1, 0, 0, 0}, false},
      {REG_SZ, {'1', 0, 0, 0}, false},
      {REG_BINARY, {1, 0, 0, 0}, false},
      {REG_DWORD, {1, 0}, false},
  };
  for (const auto& c : cases) {
    key.set(L"ProxyEnable", c.type, c.data.data(), DWORD(c.data.size()));
    settings = platform::read_user_proxy_settings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->enabled, c.enabled) << c.type << " " << c.data.size();
  }
  key.remove(L"ProxyEnable");
  EXPECT_FALSE(platform::read_user_proxy_settings()->enabled);
}

TEST(WindowsInternetSettings, TheProxyChoiceFollowsTheRegistry) {
  InternetSettingsKey key;
  const auto no_env = [](std::string_view) -> platform::EnvValue { return platform::EnvAbsent{}; };
  const DWORD one = 1, zero = 0;
  key.set_text(L"ProxyServer", L"127.0.0.1:3128");
  key.set_text(L"ProxyOverride", L"*.corp.test;<local>");

  key.set(L"ProxyEnable", REG_DWORD, &zero, sizeof zero);
  EXPECT_TRUE(update::resolve_system_proxy(no_env, platform::read_user_proxy_settings()).empty());

  key.set(L"ProxyEnable", REG_DWORD, &one, sizeof one);
  const auto proxy = update::resolve_system_proxy(no_env, platform::read_user_proxy_settings());
  ASSERT_TRUE(proxy.http);
  EXPECT_EQ(proxy.http->as_str(), "http://127.0.0.1:3128/");
  EXPECT_EQ(proxy.no_proxy, "corp.test,<local>");
}

platform::HandoffCallback answering(bool acknowledge, std::vector<platform::InstanceHandoff>& got) {
  return [acknowledge, &got](platform::InstanceHandoff handoff,
                             std::shared_ptr<platform::HandoffReceipt> receipt) {
    got.push_back(std::move(handoff));
    if (acknowledge)
      receipt->acknowledge();
  };
}

TEST(WindowsSingleInstance, ALaterClaimHandsOverAndLearnsWhetherItWasTaken) {
  for (const bool acknowledge : {true, false}) {
    std::vector<platform::InstanceHandoff> got;
    auto first = platform::claim_instance("app.test-inproc", {}, answering(acknowledge, got));
    ASSERT_TRUE(first.has_value()) << first.error().text();
    ASSERT_TRUE(std::holds_alternative<platform::FirstInstance>(*first));

    const platform::InstanceHandoff own{{"harrowick.exe", "harrowick://auth/callback?token=x"},
                                        "C:\\work"};
    auto later = platform::claim_instance("app.test-inproc", own, [](auto, auto) {});
    ASSERT_TRUE(later.has_value());
    const auto& result = std::get<platform::LaterInstance>(*later);
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.taken, acknowledge);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], own);
  }
  // Once the first has gone, the next claim is first again.
  auto again = platform::claim_instance("app.test-inproc", {}, [](auto, auto) {});
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(std::holds_alternative<platform::FirstInstance>(*again));
  EXPECT_FALSE(platform::claim_instance("bad/name", {}, [](auto, auto) {}).has_value());
}

TEST(WindowsSingleInstance, HandOffBetweenTwoProcesses) {
  ScratchDir scratch;
  const auto ready = scratch.path() / "ready";
  const auto result = scratch.path() / "result.json";
  const std::string id = "app.test-processes";
  Child first({"first", id, platform::from_wide_lossy(ready.native()),
               platform::from_wide_lossy(result.native())});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(testing::wait_for_file(ready, std::chrono::seconds(30)));

  const auto directory = scratch.path() / "caf\u00e9 dir";
  std::filesystem::create_directory(directory);
  Child second({"second", id, "harrowick://auth/callback?token=abc", "two words"},
               Child::Stderr::Inherit, directory);
  auto second_run = second.wait();
  ASSERT_TRUE(second_run);
  EXPECT_EQ(second_run->exit_code, 0u);
  auto first_run = first.wait();
  ASSERT_TRUE(first_run);
  EXPECT_EQ(first_run->exit_code, 0u);

  const auto handed =
      nlohmann::json::parse(*testing::wait_for_file(result, std::chrono::seconds(5)));
  auto args = handed["args"].get<std::vector<std::string>>();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(
      std::vector<std::string>(args.begin() + 1, args.end()),
      (std::vector<std::string>{"second", id, "harrowick://auth/callback?token=abc", "two words"}));
  EXPECT_EQ(
      std::filesystem::path(platform::to_wide(handed["working_directory"].get<std::string>())),
      directory);
}

TEST(WindowsSingleInstance, ACrashedFirstInstanceLocksNobodyOut) {
  ScratchDir scratch;
  const auto ready = scratch.path() / "ready";
  const std::string id = "app.test-crash";
  Child first({"first", id, platform::from_wide_lossy(ready.native()),
               platform::from_wide_lossy((scratch.path() / "never").native())});
  ASSERT_TRUE(testing::wait_for_file(ready, std::chrono::seconds(30)));
  ::TerminateProcess(first.process(), 9);
  ::WaitForSingleObject(first.process(), 10'000);

  auto claim = platform::claim_instance(id, {}, [](auto, auto) {});
  ASSERT_TRUE(claim.has_value());
  EXPECT_TRUE(std::holds_alternative<platform::FirstInstance>(*claim));
}

TEST(WindowsIcon, TheProgramsIconResourceLoadsAtTheAskedSize) {
  for (const std::uint32_t size : {32u, 48u, 20u}) {
    auto icon = platform::load_program_icon_resource(size, size);
    ASSERT_TRUE(icon.has_value()) << icon.error().text();
    ASSERT_TRUE((*icon)->has_color_bitmap());
    std::vector<std::uint8_t> color(std::size_t{size} * size * 4), mask(color.size());
    EXPECT_EQ((*icon)->read_color(color), std::int64_t{size});
    EXPECT_EQ((*icon)->read_mask(mask), std::int64_t{size});
    // The mark is a rounded square: its corner is transparent (all but, where the loader had to
    // scale), its middle opaque.
    const std::size_t middle = (std::size_t{size} / 2 * size + size / 2) * 4;
    EXPECT_LT(color[3], 16) << size;
    EXPECT_EQ(color[middle + 3], 255) << size;
    // A short buffer reads only the whole lines that fit.
    std::vector<std::uint8_t> short_buffer(std::size_t{size} * 4 * 3 + 5);
    EXPECT_EQ((*icon)->read_color(short_buffer), 3);
  }
  EXPECT_FALSE(platform::load_program_icon_resource(0, 32).has_value());
}

TEST(WindowsIcon, TheWindowIconIsTheProgramsIconAtTheSystemsSize) {
  const std::uint32_t side = icon_bitmap::icon_side(::GetSystemMetrics(SM_CXICON));
  auto icon = platform::load_program_icon({});
  ASSERT_TRUE(icon.has_value()) << icon.error().text();
  EXPECT_EQ(icon->width, side);
  EXPECT_EQ(icon->height, side);
  ASSERT_EQ(icon->rgba.size(), std::size_t{side} * side * 4);
  const std::size_t middle = (std::size_t{side} / 2 * side + side / 2) * 4;
  EXPECT_LT(icon->rgba[3], 16);
  EXPECT_EQ(icon->rgba[middle + 3], 255);
}

TEST(WindowsModule, LoadsByFullPathOnlyAndFindsExportedFunctions) {
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::filesystem::path kernel =
      std::filesystem::path(std::wstring(system, length)) / L"kernel32.dll";
  auto module = platform::load_module(kernel);
  ASSERT_TRUE(module.has_value()) << module.error().text();
  EXPECT_NE(module->symbol("GetTickCount"), nullptr);
  EXPECT_EQ(module->symbol("NoSuchFunctionHere"), nullptr);

  // A bare name would be looked for along the system's search order.
  auto bare = platform::load_module("kernel32.dll");
  ASSERT_FALSE(bare.has_value());
  EXPECT_NE(bare.error().text().find("kernel32.dll"), std::string::npos);

  ScratchDir scratch;
  const auto missing = scratch.path() / "missing.dll";
  auto absent = platform::load_module(missing);
  ASSERT_FALSE(absent.has_value());
  EXPECT_NE(absent.error().text().find("missing.dll"), std::string::npos) << absent.error().text();
}

TEST(WindowsModule, AModuleIsFoundBesideTheProgramElseInTheBuildFolder) {
  platform::record_process_start();
  ScratchDir build;
  std::ofstream(build.path() / "probe.dll") << "x";
  EXPECT_EQ(platform::find_program_module("probe.dll", "no-such-folder", build.path()),
            build.path() / "probe.dll");
  EXPECT_EQ(platform::find_program_module("other.dll", "no-such-folder", build.path()),
            std::nullopt);
  // The test program's own folder is its installed folder.
  auto own = platform::current_executable_path();
  ASSERT_TRUE(own.has_value());
  const auto found = platform::find_program_module(own->filename().string(), ".", build.path());
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(std::filesystem::equivalent(*found, *own));
  // A build folder that is not a full path is never looked at, so a file of that name in the
  // current folder is not taken for the module.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(build.path());
  EXPECT_EQ(platform::find_program_module("probe.dll", "no-such-folder", ""), std::nullopt);
  EXPECT_EQ(platform::find_program_module("probe.dll", "no-such-folder", "."), std::nullopt);
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace harrowick
