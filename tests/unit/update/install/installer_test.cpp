#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/wincmdline/wincmdline.h"
#include "src/update/install/command_line.h"
#include "src/update/install/file.h"
#include "src/update/install/kind.h"
#include "src/update/install/start.h"
#include "src/update/install/temp_dir.h"
#include "src/update/offered_update.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/zip_builder.h"

namespace harrowick::update {
namespace {

using harrowick::testing::ScratchDir;
using harrowick::testing::to_bytes;
using harrowick::testing::ZipBuilder;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string os_text(const UpdateError& error) {
  EXPECT_EQ(error.kind(), UpdateErrorKind::IoFailure);
  const auto* os = std::get_if<platform::OsError>(&error.payload());
  return os ? os->text() : "<no operating-system error>";
}

// ---- kind, quoting and command lines -------------------------------------------------------

TEST(PackageFormat, IsToldFromTheFirstBytesArchivesFirst) {
  using F = PackageFormat;
  struct Case {
    std::string bytes;
    std::optional<PackageFormat> format;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"M", std::nullopt},
      {"MZ", F::ExecutableInstaller},
      {"MZ anything", F::ExecutableInstaller},
      {std::string("PK\x03\x04", 4), F::ZipArchive},
      {std::string("PK\x05\x06", 4), F::ZipArchive},
      {std::string("PK\x07\x08", 4), F::ZipArchive},
      {std::string("PK00PK\x03\x04", 8), F::ZipArchive},
      {std::string("PK\x01\x02", 4), std::nullopt},
      {"PK", std::nullopt},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), F::WindowsInstallerPackage},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A", 7), std::nullopt},
      {"<html>", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detect_package_format(to_bytes(c.bytes)), c.format) << c.bytes;
}

TEST(InstallerQuoting, QuotesEachLaunchArgumentForBothKinds) {
  struct Case {
    std::string arg, executable, msi;
  };
  const Case cases[] = {
      {"abc", "abc", "abc"},
      {"", R"("")", R"("""")"},
      {"a b", R"("a b")", R"(""a b"")"},
      {"a/b", R"("a/b")", "a/b"},
      {"a\tb", "\"a\tb\"", "a\tb"},
      {R"(C:\Program Files\)", R"("C:\Program Files\\")", R"(""C:\Program Files\"")"},
      {R"(say "hi")", R"("say \"hi\"")", R"(""say """"hi"""""")"},
      {R"(x\"y)", R"(x\\\"y)", R"(""x\""""y"")"},
      {"--flag=a b", R"("--flag=a b")", R"(--flag=""a b"")"},
      {"-v", "-v", "-v"},
      {R"(a\\b)", R"(a\\b)", R"(a\\b)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_installer_arg(c.arg), c.executable) << c.arg;
    EXPECT_EQ(quote_msi_launch_arg(c.arg), c.msi) << c.arg;
  }
  // Bytes that are not UTF-8 pass unchanged to the executable installer, but are replaced
  // inside the package's property text.
  EXPECT_EQ(quote_installer_arg("a\xFF"), "a\xFF");
  EXPECT_EQ(quote_msi_launch_arg("a\xFF b"), "\"\"a\xEF\xBF\xBD b\"\"");
}

TEST(InstallerQuoting, TheWindowsRulesGiveEveryArgumentBack) {
  const std::vector<std::string> args = {
      "plain",
      "",
      "a b",
      "a/b",
      R"(C:\Program Files\)",
      R"(say "hi")",
      R"(x\"y)",
      R"(\\server\share\)",
      "\t",
      R"(")",
      R"(\")",
      R"(a\\\\"b" c\)",
      "--flag=a b",
      "harrowick://sign-in?token=a%20b&x=/y",
      "caf\xC3\xA9",
      "a\xFF",
  };
  std::string line;
  for (const auto& arg : args)
    line += (line.empty() ? "" : " ") + quote_installer_arg(arg);
  EXPECT_EQ(split_windows_command_line(line), args) << line;
}

TEST(InstallerCommand, ExecutableInstallerParametersForEveryMode) {
  struct Case {
    InstallMode mode;
    bool pass;
    std::vector<std::string> args, extra;
    std::string parameters;
  };
  const std::vector<std::string> none = {"harrowick"};
  const std::vector<std::string> two = {"harrowick", "a b", "-v"};
  const Case cases[] = {
      {InstallMode::Passive, true, none, {}, "/P /UPDATE /R /ARGS"},
      {InstallMode::BasicUi, true, none, {}, "/UPDATE /ARGS"},
      {InstallMode::Quiet, true, none, {}, "/S /UPDATE /R /ARGS"},
      {InstallMode::Passive, true, two, {}, R"(/P /UPDATE /R /ARGS "a b" -v)"},
      {InstallMode::BasicUi, true, two, {"/D=x"}, R"(/UPDATE /ARGS "a b" -v /D=x)"},
      {InstallMode::Quiet, true, two, {"/D=x y"}, R"(/S /UPDATE /R /ARGS "a b" -v /D=x y)"},
      {InstallMode::Passive, false, two, {}, "/P /UPDATE"},
      {InstallMode::BasicUi, false, two, {"/E"}, "/UPDATE /E"},
      {InstallMode::Quiet, false, two, {}, "/S /UPDATE"},
  };
  for (const auto& c : cases) {
    const InstallerOptions options{c.mode, c.extra, c.args, c.pass};
    const auto parameters =
        installer_parameters(InstallerKind::Executable, "/tmp/x/setup.exe", options);
    EXPECT_EQ(fmt::format("{}", fmt::join(parameters, " ")), c.parameters);
  }
}

TEST(InstallerCommand, WindowsInstallerPackageParametersForEveryMode) {
  struct Case {
    InstallMode mode;
    bool pass;
    std::vector<std::string> args, extra;
    std::vector<std::string> parameters;
  };
  const std::string package = R"("C:\Temp\Harrowick-0.2.0-installer.msi")";
  const std::vector<std::string> none = {"harrowick"};
  const std::vector<std::string> two = {"harrowick", "abc", ""};
  const Case cases[] = {
      {InstallMode::Passive,
       true,
       none,
       {},
       {"/i", package, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="")"}},
      {InstallMode::BasicUi,
       true,
       none,
       {},
       {"/i", package, "/qb+", "/promptrestart", "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="")"}},
      {InstallMode::Quiet,
       true,
       two,
       {"X=1"},
       {"/i", package, "/quiet", "/promptrestart", "X=1", "AUTOLAUNCHAPP=True",
        R"(LAUNCHAPPARGS="abc """"")"}},
      {InstallMode::Passive,
       false,
       two,
       {"X=1"},
       {"/i", package, "/passive", "/promptrestart", "X=1"}},
  };
  for (const auto& c : cases) {
    const InstallerOptions options{c.mode, c.extra, c.args, c.pass};
    EXPECT_EQ(installer_parameters(InstallerKind::WindowsInstallerPackage, package, options),
              c.parameters);
  }
}

// The hooks that ran, in order.
using HookLog = std::vector<std::string>;

// An offered update from an updater whose hooks write their names into `hooks`.
OfferedUpdate update_with_hook(HookLog* hooks) {
  OfferedUpdate update;
  update.version = "0.2.0";
  update.app_name = "Harrowick";
  update.launch_args = {"harrowick"};
  update.before_exit_hook = [hooks] { hooks->push_back("before exit"); };
  update.refused_start_hook = [hooks] { hooks->push_back("refused start"); };
  return update;
}

// Starts the installer of an offered update as the update cycle does.
UpdateError install_update(const OfferedUpdate& update, std::span<const std::uint8_t> package) {
  return update::install_update(install_request(update), package);
}

TEST(InstallRequest, ViewsTheInstallerPartOfTheOfferedUpdate) {
  HookLog hooks;
  OfferedUpdate update = update_with_hook(&hooks);
  update.launch_args = {"harrowick", "x"};
  update.windows = WindowsUpdaterSettings{{"/D=x"}, InstallMode::Quiet};

  const auto request = install_request(update);
  EXPECT_EQ(request.app_name, "Harrowick");
  EXPECT_EQ(request.version, "0.2.0");
  EXPECT_EQ(request.options.install_mode, InstallMode::Quiet);
  EXPECT_THAT(request.options.launch_args, ElementsAre("harrowick", "x"));
  EXPECT_THAT(request.options.installer_args, ElementsAre("/D=x"));
  EXPECT_TRUE(request.options.pass_launch_args);
  ASSERT_TRUE(request.before_exit && *request.before_exit);
  (*request.before_exit)();
  ASSERT_TRUE(request.refused_start && *request.refused_start);
  (*request.refused_start)();
  EXPECT_EQ(hooks, (HookLog{"before exit", "refused start"}));

  // No "windows" settings count as passive, without installer arguments.
  update.windows.reset();
  update.hand_over_args = false;
  EXPECT_EQ(install_request(update).options.install_mode, InstallMode::Passive);
  EXPECT_TRUE(install_request(update).options.installer_args.empty());
  EXPECT_FALSE(install_request(update).options.pass_launch_args);
}

// ---- temporary folder ----------------------------------------------------------------------

// A generator that always gives the same character and counts its calls.
class FixedRandom final : public TempNameRandom {
 public:
  char next_char() override {
    ++chars;
    return 'A';
  }
  void reseed() override { reseeded_after.push_back(chars); }
  int chars = 0;
  std::vector<int> reseeded_after;
};

// Every test works in a temporary folder of its own, named by TMPDIR.
class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR"))
      old_tmpdir_ = old;
    ::setenv("TMPDIR", temp().c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir_)
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  const std::filesystem::path& temp() const { return scratch_.path(); }

  // The one folder the step made in the temporary folder.
  std::filesystem::path only_update_folder() const {
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(temp()))
      folders.push_back(entry.path());
    EXPECT_EQ(folders.size(), 1u);
    return folders.empty() ? std::filesystem::path() : folders.front();
  }

  ScratchDir scratch_;
  std::optional<std::string> old_tmpdir_;
};

TEST_F(InstallerTest, TemporaryFolderIsNamedAfterTheApplicationAndTheVersion) {
  auto first = make_update_temp_dir("Harrowick", "0.2.0");
  auto second = make_update_temp_dir("Harrowick", "0.2.0");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(first->path(), second->path());
  EXPECT_EQ(first->path().parent_path(), temp());
  EXPECT_THAT(first->path().filename().string(),
              MatchesRegex("Harrowick-0\\.2\\.0-updater-[A-Za-z0-9]{6}"));
  EXPECT_TRUE(std::filesystem::is_directory(first->path()));
}

TEST_F(InstallerTest, RelativeTemporaryFolderIsTakenFromTheCurrentDirectory) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::create_directory(temp() / "rel");
  std::filesystem::current_path(temp());
  ::setenv("TMPDIR", "rel", 1);
  auto folder = make_update_temp_dir("Harrowick", "0.2.0");
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->path().parent_path(), temp() / "rel");
}

TEST_F(InstallerTest, TemporaryNamesAreTriedUntilOneIsNewAndReseededBeforeTheFourth) {
  FixedRandom random;
  auto folder = make_temp_dir_in(temp(), "p-", random);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, temp() / "p-AAAAAA");
  EXPECT_TRUE(random.reseeded_after.empty());

  // Every further name clashes: all 65,536 are tried, with one reseed after three names.
  random = FixedRandom();
  auto exhausted = make_temp_dir_in(temp(), "p-", random);
  ASSERT_FALSE(exhausted.has_value());
  EXPECT_EQ(os_text(exhausted.error()),
            "too many temporary files exist at path \"" + temp().string() + "\"");
  EXPECT_EQ(random.chars, 65536 * 6);
  EXPECT_EQ(random.reseeded_after, std::vector<int>{3 * 6});
}

TEST_F(InstallerTest, TemporaryFolderFailureNamesThePath) {
  std::ofstream(temp() / "file") << "x";
  FixedRandom random;
  auto folder = make_temp_dir_in(temp() / "file", "p-", random);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(os_text(folder.error()), "Not a directory (os error 20) at path \"" +
                                         (temp() / "file" / "p-AAAAAA").string() + "\"");
  EXPECT_EQ(os_error_at_path(platform::OsError::from_message("m"), R"(C:\a\b)").text(),
            R"(m at path "C:\\a\\b")");
}

// ---- installer file ------------------------------------------------------------------------

// Lets go of an installer, and with it of its folder unless that was kept.
void drop(std::expected<InstallerFile, UpdateError>& installer) {
  const InstallerFile dropped = std::move(*installer);
}

TEST_F(InstallerTest, PackageDeliveredDirectlyIsWrittenToANewFile) {
  auto exe = write_installer_file("Harrowick", "0.2.0", to_bytes("MZ"), InstallerKind::Executable);
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(exe->kind, InstallerKind::Executable);
  const std::filesystem::path path = exe->path_to_start;
  EXPECT_EQ(path.filename(), "Harrowick-0.2.0-installer.exe");
  EXPECT_EQ(exe->folder.path(), path.parent_path());
  EXPECT_EQ(read_file(path), "MZ");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);

  const std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 package", 16);
  auto msi = write_installer_file("Harrowick", "0.2.0", to_bytes(compound),
                                  InstallerKind::WindowsInstallerPackage);
  ASSERT_TRUE(msi.has_value());
  const auto msi_path = msi->folder.path() / "Harrowick-0.2.0-installer.msi";
  EXPECT_EQ(msi->path_to_start, "\"" + msi_path.string() + "\"");
  EXPECT_EQ(read_file(msi_path), compound);

  // Dropped, an installer takes its folder along; a kept folder stays.
  msi->folder.keep();
  drop(msi);
  EXPECT_TRUE(std::filesystem::exists(msi_path));
  drop(exe);
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

TEST_F(InstallerTest, PartlyWrittenInstallerFileIsDeletedAgain) {
  // A file size limit makes the write fail after the file was created.
  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 10;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const auto result = write_installer_file(
      "Harrowick", "0.2.0", to_bytes("MZ" + std::string(100, 'x')), InstallerKind::Executable);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(os_text(result.error()),
              MatchesRegex("File too large \\(os error 27\\) at path \"" + temp().string() +
                           "/Harrowick-0\\.2\\.0-updater-[A-Za-z0-9]{6}/"
                           "Harrowick-0\\.2\\.0-installer\\.exe\""));
  // Neither the partial file nor its folder stays.
  EXPECT_TRUE(testing::tree(temp()).empty());
}

TEST_F(InstallerTest, ArchiveInstallerIsTheFirstTopLevelExeOrMsi) {
  auto exe = extract_installer_from_archive(
      "Harrowick", "0.2.0",
      ZipBuilder().folder("a.exe/").file("readme.txt", "r").file("setup.exe", "s", 0755).bytes());
  ASSERT_TRUE(exe.has_value());
  const auto folder = only_update_folder();
  EXPECT_EQ(exe->kind, InstallerKind::Executable);
  EXPECT_EQ(exe->path_to_start, (folder / "setup.exe").string());
  EXPECT_EQ(exe->folder.path(), folder);
  drop(exe);
  EXPECT_TRUE(testing::tree(temp()).empty());

  auto msi = extract_installer_from_archive("Harrowick", "0.2.0",
                                            ZipBuilder().file("Harrowick.msi", "m").bytes());
  ASSERT_TRUE(msi.has_value());
  EXPECT_EQ(msi->kind, InstallerKind::WindowsInstallerPackage);
  EXPECT_EQ(msi->path_to_start, "\"" + (only_update_folder() / "Harrowick.msi").string() + "\"");
}

TEST_F(InstallerTest, ArchiveWithBothKindsGivesTheOneListedFirst) {
  auto chosen = extract_installer_from_archive(
      "Harrowick", "0.2.0", ZipBuilder().file("b.msi", "m").file("a.exe", "e").bytes());
  ASSERT_TRUE(chosen.has_value());
  const auto folder = only_update_folder();
  std::string first;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    first = entry.path().filename();
    break;
  }
  EXPECT_EQ(chosen->kind,
            first == "a.exe" ? InstallerKind::Executable : InstallerKind::WindowsInstallerPackage);
  EXPECT_NE(chosen->path_to_start.find(first), std::string::npos);
}

TEST_F(InstallerTest, ArchiveWithoutATopLevelInstallerIsRefused) {
  const ZipBuilder archives[] = {
      ZipBuilder().file("setup.EXE", "e"),
      ZipBuilder().file("bin/setup.exe", "e").file("bin/setup.msi", "m"),
      ZipBuilder().file("setup.exe.txt", "e").file("exe", "e"),
      ZipBuilder(),
  };
  for (const auto& archive : archives) {
    auto result = extract_installer_from_archive("Harrowick", "0.2.0", archive.bytes());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), UpdateError::installer_not_in_archive());
    EXPECT_TRUE(testing::tree(temp()).empty());
  }
}

TEST_F(InstallerTest, RefusedArchiveIsArchiveInvalidAndNothingLandsOutsideTheFolder) {
  auto result = extract_installer_from_archive(
      "Harrowick", "0.2.0", ZipBuilder().file("setup.exe", "e").file("../x.exe", "x").bytes());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), UpdateError::archive_invalid(ArchiveFailure{
                                R"(archive entry "../x.exe" leaves the extraction folder)"}));
  // What was extracted before the refusal goes with its folder, and nothing landed outside.
  EXPECT_TRUE(testing::tree(temp()).empty());
}

// ---- the whole step ------------------------------------------------------------------------

TEST_F(InstallerTest, UnknownPackageCreatesNothingAndRunsNoHook) {
  HookLog hooks;
  for (const std::string& bytes : {std::string(), std::string("M"), std::string("PK\x01\x02", 4),
                                   std::string("<html>not an installer</html>")}) {
    EXPECT_EQ(install_update(update_with_hook(&hooks), to_bytes(bytes)),
              UpdateError::invalid_package_format());
  }
  EXPECT_TRUE(hooks.empty());
  EXPECT_TRUE(testing::tree(temp()).empty());
}

// A signed archive without an installer, or one that cannot be extracted, may be large: what
// was written of it goes again, so that failing cycles do not fill the disk.
TEST_F(InstallerTest, FailureBeforeTheStartRunsNoHookAndLeavesNothing) {
  const std::string large(8 << 20, 'x');
  const std::pair<ZipBuilder, UpdateError> cases[] = {
      {ZipBuilder().file("readme.txt", "r").file("data/blob.bin", large),
       UpdateError::installer_not_in_archive()},
      {ZipBuilder().file("data/blob.bin", large).file("setup.exe", "e").file("../x.exe", "x"),
       UpdateError::archive_invalid(
           ArchiveFailure{R"(archive entry "../x.exe" leaves the extraction folder)"})},
  };
  for (const auto& [archive, expected] : cases) {
    HookLog hooks;
    EXPECT_EQ(install_update(update_with_hook(&hooks), archive.bytes()), expected);
    EXPECT_TRUE(hooks.empty());
    EXPECT_TRUE(testing::tree(temp()).empty());
  }
}

std::string zip_text(const ZipBuilder& archive) {
  const auto bytes = archive.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// A refused start undoes the before-exit hook (the program goes on) and leaves nothing behind,
// whether the installer was written or extracted.
TEST_F(InstallerTest, RefusedStartUndoesTheHookAndLeavesNothing) {
  struct Case {
    std::string package;
    std::string error;
  };
  const Case cases[] = {
      // A Windows program cannot be run here: the start is refused as a bad format.
      {"MZ\x90\x00", "Exec format error (os error 11)"},
      // No msiexec.exe is found on PATH.
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8),
       "No such file or directory (os error 2)"},
      // An extracted installer that may not be run.
      {zip_text(ZipBuilder().file("setup.exe", "#!/bin/sh\n", 0644).file("lib/x.dll", "d")),
       "Permission denied (os error 5)"},
  };
  for (const auto& c : cases) {
    HookLog hooks;
    EXPECT_EQ(os_text(install_update(update_with_hook(&hooks), to_bytes(c.package))), c.error);
    EXPECT_EQ(hooks, (HookLog{"before exit", "refused start"}));
    EXPECT_TRUE(testing::tree(temp()).empty());
  }
}

// A stand-in installer that records its arguments in the file HW_INSTALLER_RECORD names, one
// after another, each ended by a zero byte.
const std::string kRecordingInstaller =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\000' \"$a\"; done > \"$HW_INSTALLER_RECORD.part\"\n"
    "mv \"$HW_INSTALLER_RECORD.part\" \"$HW_INSTALLER_RECORD\"\n";

// The arguments the stand-in recorded, once it has.
std::vector<std::string> recorded_arguments(const std::filesystem::path& record) {
  for (int i = 0; i < 600 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string text = read_file(record);
  std::filesystem::remove(record);
  std::vector<std::string> records;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    records.push_back(text.substr(start, end - start));
  return records;
}

TEST_F(InstallerTest, StartedInstallerGetsTheLaunchArgumentsAndTheProcessEndsWithZero) {
  const auto record = temp().parent_path() / (temp().filename().string() + "-record");
  ::setenv("HW_INSTALLER_RECORD", record.c_str(), 1);
  const auto package = ZipBuilder().file("Harrowick-setup.exe", kRecordingInstaller, 0755).bytes();
  const std::vector<std::string> launch_args = {
      "/opt/harrowick/harrowick",
      "--flag=a b",
      "",
      R"(say "hi")",
      R"(C:\Program Files\)",
      R"(x\"y)",
      "harrowick://sign-in?token=t&next=/a b",
  };
  const auto hook_marker = temp().parent_path() / (temp().filename().string() + "-hook");

  OfferedUpdate update;
  update.version = "0.2.0";
  update.app_name = "Harrowick";
  update.launch_args = launch_args;
  update.before_exit_hook = [hook_marker] { std::ofstream(hook_marker) << "ran"; };

  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(install_update(update, package), ::testing::ExitedWithCode(0), "");

  const auto recorded = recorded_arguments(record);
  std::vector<std::string> expected = {"/P", "/UPDATE", "/R", "/ARGS"};
  expected.insert(expected.end(), launch_args.begin() + 1, launch_args.end());
  EXPECT_EQ(recorded, expected);
  EXPECT_TRUE(std::filesystem::exists(hook_marker));
  std::filesystem::remove(hook_marker);
  EXPECT_TRUE(std::filesystem::exists(only_update_folder() / "Harrowick-setup.exe"));
}

// Linux has no package installer of its own: the msiexec.exe found on PATH is started with the
// package's parameters, split by the Windows rules.
TEST_F(InstallerTest, APackageGoesToTheMsiexecFoundOnPath) {
  const auto record = temp().parent_path() / (temp().filename().string() + "-record");
  const auto bin = temp().parent_path() / (temp().filename().string() + "-bin");
  std::filesystem::create_directory(bin);
  std::ofstream(bin / "msiexec.exe") << kRecordingInstaller;
  std::filesystem::permissions(bin / "msiexec.exe", std::filesystem::perms::owner_all);
  ::setenv("HW_INSTALLER_RECORD", record.c_str(), 1);
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  HookLog hooks;
  const auto package = to_bytes(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));

  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(install_update(update_with_hook(&hooks), package), ::testing::ExitedWithCode(0), "");

  const auto recorded = recorded_arguments(record);
  std::filesystem::remove_all(bin);
  EXPECT_THAT(recorded,
              ElementsAre("/i", (only_update_folder() / "Harrowick-0.2.0-installer.msi").string(),
                          "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS="));
}

}  // namespace
}  // namespace harrowick::update
