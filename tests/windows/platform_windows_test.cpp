// The Windows platform layer against the real system (under Wine in this build's tests).
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "lib/handoff/handoff_codec.h"
#include "lib/icon_bitmap/icon_bitmap.h"
#include "platform/environment.h"
#include "platform/icon.h"
#include "platform/installer_start.h"
#include "platform/internet_settings.h"
#include "platform/module.h"
#include "platform/os_error.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/single_instance.h"
#include "platform/system_error_source.h"
#include "platform/temp_dir.h"
#include "platform/thread.h"
#include "platform/windows/instance_names.h"
#include "platform/windows/message_table.h"
#include "platform/windows/private_descriptor.h"
#include "platform/windows/process_identity.h"
#include "platform/windows/program_icon.h"
#include "platform/windows/shell_execute_error.h"
#include "platform/windows/user_sid.h"
#include "src/update/http/proxies.h"
#include "src/update/install/command_line.h"
#include "src/update/install/temp_dir.h"
#include "tests/support/scratch_dir.h"
#include "tests/windows/child_process.h"

namespace harrowick {
namespace {

using testing::Child;
using testing::ScratchDir;

// A folder name that no ANSI code page holds whole.
const std::wstring kUnicodeName = L"T\u00ebmp \u4e34\u65f6";

// An environment variable of this process, and of the processes it starts, until the end of
// the scope; then what was there before.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    if (const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0); size > 0) {
      old_.emplace(size, L'\0');
      old_->resize(::GetEnvironmentVariableW(name, old_->data(), size));
    }
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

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

// Message numbers of the test program's own message table (test_messages.mc).
constexpr int kTrailingBreaksMessage = 0x1001;
constexpr int kLongestMessage = 0x1002;  // 2,047 units: fits with its terminating zero
constexpr int kTooLongMessage = 0x1003;  // 2,048 units
constexpr int kMuchTooLongMessage = 0x1004;
constexpr int kInsertsMessage = 0x1005;

TEST(WindowsOsError, TheMessageWithoutItsTrailingSpaceThenTheCodeOrTheLookUpsError) {
  void* own = ::GetModuleHandleW(nullptr);
  const std::string longest = platform::message_table_text(kLongestMessage, own).value_or("");
  ASSERT_EQ(platform::to_wide(longest).size(), 2047u);
  const std::string system_two =
      platform::message_table_text(ERROR_FILE_NOT_FOUND, nullptr).value();
  ASSERT_TRUE(system_two.ends_with("\r\n")) << system_two;
  struct Case {
    int code;
    void* module;  // nullptr: the system's table
    std::string text;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, nullptr,
       system_two.substr(0, system_two.size() - 2) + " (os error 2)"},
      // A code the system has no message for: the look-up's own error.
      {0x2000'1234, nullptr, "OS Error 536875572 (FormatMessageW() returned error 317)"},
      {kTrailingBreaksMessage, own, "Ends in line breaks and blanks. (os error 4097)"},
      {kLongestMessage, own,
       longest.substr(0, longest.find_last_not_of("\r\n") + 1) + " (os error 4098)"},
      {kTooLongMessage, own, "OS Error 4099 (FormatMessageW() returned error 122)"},
      {kMuchTooLongMessage, own, "OS Error 4100 (FormatMessageW() returned error 122)"},
      // Inserts are not filled in.
      {kInsertsMessage, own, "Copy %1 to %2. (os error 4101)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::os_error_text(c.code, platform::message_table_text(c.code, c.module)),
              c.text)
        << c.code;
  }

  // The system's table is the one an error of a code reads.
  const auto error = platform::OsError::from_code(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error.code(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error.text(), cases[0].text);
  EXPECT_EQ(platform::OsError::from_code(0x2000'1234).text(), cases[1].text);
  EXPECT_EQ(platform::system_error_message(2) + " (os error 2)", cases[0].text);

  ::CreateFileW(L"Z:\\no\\such\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(platform::OsError::last().code(), ERROR_PATH_NOT_FOUND);
}

// The allowed entries of an access list, by who they name in text form: the rights and the
// inheritance flags.
std::map<std::wstring, std::pair<ACCESS_MASK, BYTE>> allowed_entries(const ACL* dacl) {
  std::map<std::wstring, std::pair<ACCESS_MASK, BYTE>> granted;
  for (WORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    wchar_t* sid = nullptr;
    if (::GetAce(const_cast<ACL*>(dacl), i, &ace) &&
        static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
        ::ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid)) {
      auto& entry = granted[sid];
      entry.first |= static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask;
      entry.second |=
          static_cast<ACE_HEADER*>(ace)->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
      ::LocalFree(sid);
    }
  }
  return granted;
}

TEST(WindowsTempDir, NewFoldersAndFilesAreTheUsersAloneButTheSystemsToRead) {
  // The list every new folder and file is made with: the user in full; the local system and the
  // administrators to read and run (an installer elevated under another account, the Windows
  // Installer service); nobody else; passed on to what is made inside, and not taken from the
  // folder above.
  constexpr BYTE kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const std::wstring user = platform::current_user_sid().value();
  const std::map<std::wstring, std::pair<ACCESS_MASK, BYTE>> expected = {
      {user, {FILE_ALL_ACCESS, kInherited}},
      {L"S-1-5-18", {FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, kInherited}},
      {L"S-1-5-32-544", {FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, kInherited}},
  };
  platform::PrivateDescriptor descriptor;
  ASSERT_NE(descriptor.attributes(), nullptr);
  const PSECURITY_DESCRIPTOR made = descriptor.attributes()->lpSecurityDescriptor;
  BOOL present = FALSE, defaulted = FALSE;
  PACL made_dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(made, &present, &made_dacl, &defaulted));
  ASSERT_TRUE(present);
  EXPECT_EQ(allowed_entries(made_dacl), expected);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(made, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);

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

  // Read back, the list names the user and no one but the three (Wine keeps no list of its own:
  // it derives one from the file's Unix mode, the user and the system account in full).
  for (const auto& path : {folder, file}) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR read = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &dacl, nullptr, &read),
              DWORD{ERROR_SUCCESS});
    const auto granted = allowed_entries(dacl);
    ::LocalFree(read);
    EXPECT_TRUE(granted.contains(user)) << path;
    for (const auto& [who, entry] : granted)
      EXPECT_TRUE(expected.contains(who)) << path << " grants " << platform::from_wide_lossy(who);
  }

  std::filesystem::create_directory(folder / "sub");
  auto entries = platform::list_directory(folder);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  for (const auto& entry : *entries)
    EXPECT_EQ(entry.is_regular_file, entry.name == "installer.exe") << entry.name;
  EXPECT_FALSE(platform::list_directory(folder / "missing").has_value());
}

// The update's folder is made in the temporary folder that TMP names, whatever its name or
// length; where the system names none, the update fails and makes nothing anywhere else, above
// all not in the current folder (for a start from a sign-in link, the browser's).
TEST(WindowsTempDir, TheUpdatesFolderIsInTheUsersTemporaryFolderOrNowhere) {
  ScratchDir scratch;
  const auto named = scratch.path() / kUnicodeName;
  std::filesystem::create_directory(named);
  auto long_path = scratch.path();
  while (long_path.native().size() <= MAX_PATH + 40)
    long_path /= std::wstring(50, L'x');
  const auto current = scratch.path() / "current";
  std::filesystem::create_directory(current);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(current);

  {
    ScopedVariable tmp(L"TMP", named.native());
    const auto temp = platform::user_temp_dir();
    ASSERT_TRUE(temp.has_value()) << temp.error().text();
    EXPECT_EQ(temp->native(), named.native() + L"\\");
    const auto folder = update::make_update_temp_dir("Harrowick", "0.2.0");
    ASSERT_TRUE(folder.has_value()) << update::update_error_text(folder.error());
    EXPECT_EQ(folder->path().parent_path(), named);
    EXPECT_TRUE(std::filesystem::is_directory(folder->path()));
  }
  {
    ScopedVariable tmp(L"TMP", long_path.native());
    const auto temp = platform::user_temp_dir();
    const auto folder = update::make_update_temp_dir("Harrowick", "0.2.0");
    if (temp) {
      // Windows names the long folder: the update's folder is made there or not at all.
      EXPECT_EQ(temp->native(), long_path.native() + L"\\");
      if (folder)
        EXPECT_EQ(folder->path().parent_path(), long_path);
    } else {
      // Wine names none for a TMP over MAX_PATH.
      ASSERT_FALSE(folder.has_value());
      EXPECT_EQ(folder.error().kind(), update::UpdateErrorKind::IoFailure);
      EXPECT_EQ(update::update_error_text(folder.error()),
                "cannot read the user's temporary folder: " + temp.error().text());
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(current));
  std::filesystem::current_path(previous);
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

// A message box of `process` as the user sees it, once it is up; nothing when the process ends
// without one.
struct ShownBox {
  HWND window = nullptr;
  std::wstring title;
  std::wstring text;
};

std::optional<ShownBox> wait_for_message_box(HANDLE process) {
  struct Search {
    DWORD process_id;
    HWND found = nullptr;
  } search{::GetProcessId(process)};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    ::EnumWindows(
        [](HWND window, LPARAM data) {
          auto* search = reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          wchar_t name[16] = {};
          ::GetWindowThreadProcessId(window, &owner);
          ::GetClassNameW(window, name, 16);
          if (owner == search->process_id && ::IsWindowVisible(window) &&
              std::wstring_view(name) == L"#32770") {
            search->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found) {
      ShownBox box;
      box.window = search.found;
      wchar_t text[512];
      box.title.assign(text, ::GetWindowTextW(search.found, text, 512));
      // The box's text is its static control with text (the icon's has none).
      for (HWND child = nullptr;
           (child = ::FindWindowExW(search.found, child, L"Static", nullptr));) {
        if (const int length = ::GetWindowTextW(child, text, 512); length > 0)
          box.text.assign(text, length);
      }
      return box;
    }
    if (::WaitForSingleObject(process, 20) == WAIT_OBJECT_0)
      return std::nullopt;
  }
  return std::nullopt;
}

// A fatal stop of a program started from the desktop, with no standard error (or a handle of no
// stream in its place), would go unseen: it is shown in a message box too, and the program ends
// once the box is closed. Where standard error reaches a pipe or a file, only the line is
// written.
TEST(WindowsStderr, AFatalStopIsShownWhereNobodyReadsStandardError) {
  ScratchDir scratch;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto file_path = scratch.path() / "stderr.txt";
  const HANDLE file = ::CreateFileW(file_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HANDLE event = ::CreateEventW(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const std::string message = "stopped here: caf\xC3\xA9";
  const struct {
    const char* what;
    Child::Stderr mode;
    HANDLE given;
    bool shown;
  } cases[] = {
      {"no standard error", Child::Stderr::None, nullptr, true},
      {"an event in its place", Child::Stderr::Given, event, true},
      {"a pipe", Child::Stderr::Capture, nullptr, false},
      {"a file", Child::Stderr::Given, file, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Child child({"fatal", message}, c.mode, {}, testing::test_child_path(), c.given);
    ASSERT_TRUE(child.started());
    const auto box = wait_for_message_box(child.process());
    EXPECT_EQ(box.has_value(), c.shown);
    if (box) {
      EXPECT_EQ(box->title, L"Harrowick");
      EXPECT_EQ(box->text, platform::to_wide(message));
      EXPECT_EQ(::WaitForSingleObject(child.process(), 0), DWORD{WAIT_TIMEOUT})
          << "ended before the box was closed";
      ::PostMessageW(box->window, WM_COMMAND, IDOK, 0);
    }
    const auto run = child.wait(std::chrono::seconds(60));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exit_code, 101u);
    if (c.mode == Child::Stderr::Capture) {
      EXPECT_EQ(run->standard_error, message + "\n");
    }
  }
  ::CloseHandle(event);
  ::CloseHandle(file);
  EXPECT_EQ(testing::wait_for_file(file_path, std::chrono::seconds(5)), message + "\n");
}

nlohmann::json read_record(const std::filesystem::path& file) {
  auto text = testing::wait_for_file(file, std::chrono::seconds(30));
  if (!text)
    return nullptr;
  return nlohmann::json::parse(*text);
}

// Text that a console shows garbled when it is given UTF-8 bytes to read in its code page.
TEST(WindowsStderr, AConsoleShowsTheTextItself) {
  ScratchDir scratch;
  const auto shown = scratch.path() / "shown.txt";
  const std::string line = "caf\xC3\xA9 \xE2\x82\xAC \xD0\x96 \xF0\x9F\x98\x80";
  Child child({"console", line, platform::from_wide_lossy(shown.native())});
  const auto run = child.wait();
  ASSERT_TRUE(run);
  if (run->exit_code == 3)
    GTEST_SKIP() << "no console screen buffer to read back under this system";
  ASSERT_EQ(run->exit_code, 0u);
  EXPECT_EQ(testing::wait_for_file(shown, std::chrono::seconds(5)), line);
}

TEST(WindowsProcessStart, TheMainThreadAndTheCanonicalProgramPath) {
  ScratchDir scratch;
  const auto folder = scratch.path() / (L"Program Folder " + kUnicodeName);
  std::filesystem::create_directory(folder);
  const auto program = folder / "Started.exe";
  std::filesystem::copy_file(testing::test_child_path(), program);
  // The same file through a name of other case and a detour: the path is the file's own.
  const auto detour = scratch.path() / (L"PROGRAM FOLDER " + kUnicodeName) / ".." /
                      (L"program folder " + kUnicodeName) / "STARTED.EXE";
  const auto record = scratch.path() / "start.json";
  Child child({"start", platform::from_wide_lossy(record.native())}, Child::Stderr::Inherit, {},
              detour);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait());
  const auto started = read_record(record);
  ASSERT_TRUE(started.is_object());
  EXPECT_EQ(started["thread_name"], "main");
  EXPECT_EQ(started["stack_guarantee"], 20480);
  EXPECT_EQ(started["executable"], platform::from_wide_lossy(program.native()));
}

// Who may receive a hand-off: this program of this user, not below this process's integrity.
TEST(WindowsProcessIdentity, OnlyTheSameProgramOfTheSameUserAtNoLowerIntegrity) {
  const platform::ProcessIdentity own{L"S-1-5-21-1-2-3-1001", 0x2000, {0x1234, 42}};
  struct Case {
    platform::ProcessIdentity other;
    bool trusted;
  };
  const Case cases[] = {
      {own, true},
      {{own.user_sid, 0x3000, own.image}, true},
      {{L"S-1-5-21-1-2-3-1002", own.integrity_level, own.image}, false},
      {{own.user_sid, 0x1000, own.image}, false},
      {{own.user_sid, own.integrity_level, {0x1234, 43}}, false},
      {{own.user_sid, own.integrity_level, {0x1235, 42}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_same_program_of_same_user(own, c.other), c.trusted)
        << platform::from_wide_lossy(c.other.user_sid) << " " << c.other.integrity_level << " "
        << c.other.image.volume_serial << ":" << c.other.image.file_index;
  }
  const auto self = platform::process_identity(::GetCurrentProcess());
  ASSERT_TRUE(self.has_value()) << self.error();
  EXPECT_EQ(self->user_sid, platform::current_user_sid());
  wchar_t own_path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  EXPECT_EQ(self->image, platform::file_identity(std::wstring(own_path, length)));
}

// A program file is known as a file, whatever path names it: another case, a detour, a hard
// link; a copy with the same content is another file.
TEST(WindowsProcessIdentity, TheProgramFileIsTheFileNotItsPath) {
  ScratchDir scratch;
  const auto program = scratch.path() / "Program.exe";
  std::filesystem::copy_file(testing::test_child_path(), program);
  std::filesystem::create_directory(scratch.path() / "sub");
  std::filesystem::create_hard_link(program, scratch.path() / "sub" / "linked.exe");
  std::filesystem::copy_file(program, scratch.path() / "copy.exe");
  const auto identity = platform::file_identity(program);
  ASSERT_TRUE(identity.has_value()) << identity.error();
  EXPECT_EQ(platform::file_identity(scratch.path() / "sub" / ".." / "PROGRAM.EXE"), identity);
  EXPECT_EQ(platform::file_identity(scratch.path() / "sub" / "linked.exe"), identity);
  EXPECT_NE(platform::file_identity(scratch.path() / "copy.exe"), identity);
  EXPECT_EQ(platform::file_identity(scratch.path() / "missing.exe"),
            std::unexpected(DWORD{ERROR_FILE_NOT_FOUND}));
}

// The installer start ends the process through the run time's exit steps, with exit code 0.
// The installer is written to, and started from, a temporary folder whose name the ANSI code
// page cannot hold, as a user's own may be.
TEST(WindowsInstallerStart, AStartedInstallerEndsTheProcessAfterItsExitSteps) {
  ScratchDir scratch;
  const auto temp = scratch.path() / kUnicodeName;
  std::filesystem::create_directory(temp);
  const auto record = scratch.path() / "installer.json";
  ScopedVariable tmp(L"TMP", temp.native());
  Child child({"install", platform::from_wide_lossy(testing::test_child_path().native()),
               platform::from_wide_lossy(record.native())},
              Child::Stderr::Capture);
  const auto run = child.wait();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0u);
  EXPECT_EQ(run->standard_error, "exit steps ran\n");
  const auto started = read_record(record);
  ASSERT_TRUE(started.is_object()) << "the installer did not start";
  EXPECT_TRUE(started["raw"].get<std::string>().ends_with(" /P /UPDATE /R /ARGS"))
      << started["raw"];
  const auto installer = platform::path_from_utf8(started["split"][0].get<std::string>());
  EXPECT_EQ(installer.parent_path().parent_path(), temp) << started["split"][0];
  EXPECT_EQ(installer.filename(), "Harrowick-0.0.0-test-installer.exe");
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
  EXPECT_EQ(proxy.no_proxy, "corp.test");
  EXPECT_TRUE(proxy.local_direct);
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

// Any process of the session can send the instance window a copy-data message: only one whole
// frame with the hand-off's tag reaches the callback.
TEST(WindowsSingleInstance, OnlyWholeFramesReachTheCallback) {
  const std::string id = "app.test-frames";
  std::vector<platform::InstanceHandoff> got;
  auto first = platform::claim_instance(id, {}, answering(true, got));
  ASSERT_TRUE(first.has_value()) << first.error().text();
  const auto names = platform::instance_names(id);
  ASSERT_TRUE(names.has_value());
  const HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, names->window_class.c_str(), nullptr);
  ASSERT_NE(window, nullptr);

  constexpr ULONG_PTR kTag = 0x49535748;
  const platform::InstanceHandoff own{{"harrowick.exe", "harrowick://auth/callback?token=x"},
                                      "C:\\work"};
  const std::string whole = handoff::encode_handoff(own);
  std::string longer_length = whole;
  longer_length[4] = static_cast<char>(longer_length[4] + 1);
  auto send = [&](ULONG_PTR tag, std::string frame, bool no_data = false) {
    COPYDATASTRUCT data{tag, static_cast<DWORD>(frame.size()), no_data ? nullptr : frame.data()};
    return ::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  };
  const struct {
    const char* what;
    ULONG_PTR tag;
    std::string frame;
    bool no_data = false;
  } refused[] = {
      {"another tag", kTag + 1, whole},
      {"no data", kTag, whole, true},
      {"only the header", kTag, whole.substr(0, handoff::kFrameHeaderBytes)},
      {"a cut header", kTag, whole.substr(0, 5)},
      {"another magic", kTag, "HWSJ" + whole.substr(4)},
      {"a cut payload", kTag, whole.substr(0, whole.size() - 1)},
      {"bytes after the frame", kTag, whole + "x"},
      {"a longer announced length", kTag, longer_length},
  };
  for (const auto& frame : refused)
    EXPECT_EQ(send(frame.tag, frame.frame, frame.no_data), 0) << frame.what;
  EXPECT_TRUE(got.empty());

  EXPECT_EQ(send(kTag, whole), 0x06);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], own);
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

// Another program of the session that made the instance's mutex and window before the running
// instance, or a window of the class beside its window, is sent nothing: the command line may
// carry a sign-in token.
TEST(WindowsSingleInstance, OnlyTheSameProgramOfTheSameUserIsHandedTheCommandLine) {
  ScratchDir scratch;
  const auto squatter = scratch.path() / "squatter.exe";
  std::filesystem::copy_file(testing::test_child_path(), squatter);
  const auto path = [&](const char* name) {
    return platform::from_wide_lossy((scratch.path() / name).native());
  };
  const std::string link = "harrowick://auth/callback?token=secret-token-0123456789";

  // In the running instance's place, with no instance at all.
  const std::string alone = "app.test-squatted";
  Child first_squatter({"squat", alone, path("ready-1"), path("stolen-1")}, Child::Stderr::Inherit,
                       {}, squatter);
  ASSERT_TRUE(testing::wait_for_file(scratch.path() / "ready-1", std::chrono::seconds(30)));
  Child refused({"second", alone, link});
  auto run = refused.wait();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 5u) << "expected a refusal";

  // Beside the running instance, made after it and so found first.
  const std::string beside = "app.test-beside";
  Child first({"first", beside, path("ready-2"), path("result.json")});
  ASSERT_TRUE(testing::wait_for_file(scratch.path() / "ready-2", std::chrono::seconds(30)));
  Child second_squatter({"squat", beside, path("ready-3"), path("stolen-2")},
                        Child::Stderr::Inherit, {}, squatter);
  ASSERT_TRUE(testing::wait_for_file(scratch.path() / "ready-3", std::chrono::seconds(30)));
  Child handed({"second", beside, link});
  run = handed.wait();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0u);
  const auto received = read_record(scratch.path() / "result.json");
  ASSERT_TRUE(received.is_object());
  EXPECT_EQ(received["args"].back(), link);

  // The hand-off is sent before the second start ends, so anything sent has arrived by now.
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "stolen-1"));
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "stolen-2"));
}

// A later start finds the running program by its file, whatever path started either: another
// file with the same content is another program and is handed nothing.
TEST(WindowsSingleInstance, TheRunningProgramIsKnownByItsFileNotItsPath) {
  ScratchDir scratch;
  const auto program = scratch.path() / "harrowick.exe";
  std::filesystem::copy_file(testing::test_child_path(), program);
  std::filesystem::create_directory(scratch.path() / "other folder");
  const auto linked = scratch.path() / "other folder" / "Harrowick Link.exe";
  std::filesystem::create_hard_link(program, linked);
  const auto copy = scratch.path() / "copy.exe";
  std::filesystem::copy_file(program, copy);
  const auto path = [&](const char* name) {
    return platform::from_wide_lossy((scratch.path() / name).native());
  };
  const std::string id = "app.test-program-file";
  const std::string link = "harrowick://auth/callback?token=path-token-0123456789";

  Child first({"first", id, path("ready"), path("result.json")}, Child::Stderr::Inherit, {},
              program);
  ASSERT_TRUE(testing::wait_for_file(scratch.path() / "ready", std::chrono::seconds(30)));
  Child from_copy({"second", id, link}, Child::Stderr::Inherit, {}, copy);
  auto run = from_copy.wait();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 5u) << "expected a refusal";
  Child from_link({"second", id, link}, Child::Stderr::Inherit, {}, linked);
  run = from_link.wait();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0u);
  const auto received = read_record(scratch.path() / "result.json");
  ASSERT_TRUE(received.is_object());
  EXPECT_EQ(received["args"].back(), link);
}

// The mutex of an instance started as administrator carries that start's default rights, which
// a start that is not may lack: the mutex that exists all the same, and the search goes on to
// the window.
TEST(WindowsSingleInstance, AMutexTheUserMayNotOpenIsAnInstanceThatExists) {
  ScratchDir scratch;
  const auto path = [&](const char* name) {
    return platform::from_wide_lossy((scratch.path() / name).native());
  };
  const std::string link = "harrowick://auth/callback?token=locked-token-0123456789";

  const std::string running = "app.test-locked";
  Child first({"first", running, path("ready-1"), path("result.json"), "locked"});
  ASSERT_TRUE(testing::wait_for_file(scratch.path() / "ready-1", std::chrono::seconds(30)));
  Child handed({"second", running, link});
  auto run = handed.wait();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0u);
  const auto received = read_record(scratch.path() / "result.json");
  ASSERT_TRUE(received.is_object());
  EXPECT_EQ(received["args"].back(), link);

  // Only the mutex, with no window to be found: the system keeps this start out.
  const std::string held = "app.test-held";
  Child holder({"lock", held, path("ready-2")});
  ASSERT_TRUE(testing::wait_for_file(scratch.path() / "ready-2", std::chrono::seconds(30)));
  Child denied({"second", held, link});
  run = denied.wait();
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 6u) << "expected the refusal of the system";
}

// The running instance's mutex may be opened (waited on) by its user from any start, and by
// nobody else.
TEST(WindowsSingleInstance, TheInstanceMutexIsTheUsersAlone) {
  const std::string id = "app.test-mutex-rights";
  auto first = platform::claim_instance(id, {}, [](auto, auto) {});
  ASSERT_TRUE(first.has_value()) << first.error().text();
  const auto names = platform::instance_names(id);
  ASSERT_TRUE(names.has_value());
  const HANDLE mutex = ::OpenMutexW(SYNCHRONIZE | READ_CONTROL, FALSE, names->mutex.c_str());
  ASSERT_NE(mutex, nullptr) << ::GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
  ::CloseHandle(mutex);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &ace));
  const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Mask, DWORD{SYNCHRONIZE | READ_CONTROL | MUTEX_MODIFY_STATE});
  wchar_t* sid = nullptr;
  ASSERT_TRUE(::ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &sid));
  EXPECT_EQ(std::wstring(sid), platform::current_user_sid());
  ::LocalFree(sid);
  ::LocalFree(descriptor);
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
  // Names are UTF-8 text, whatever the ANSI code page holds.
  const std::string named =
      "pr\xC3\xB8"
      "be-\xE5\xAE\x89\xE8\xA3\x85.dll";
  std::ofstream(build.path() / platform::path_from_utf8(named)) << "x";
  EXPECT_EQ(platform::find_program_module(named, "no-such-folder", build.path()),
            build.path() / platform::path_from_utf8(named));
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
