#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/zip_archive.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/zip_builder.h"

namespace harrowick {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;
using ::testing::StartsWith;
using testing::ZipBuilder;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The extraction folder lies inside a scratch folder, so that anything written beside it
// shows up in the scratch folder's tree.
class ZipArchive : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(folder()); }
  std::filesystem::path folder() const { return scratch_.path() / "out"; }
  std::expected<void, std::string> extract(const std::vector<std::uint8_t>& bytes) {
    return platform::extract_zip_archive(bytes, folder(), 1u << 20);
  }
  // Everything in the scratch folder outside the extraction folder.
  std::set<std::string> outside() const {
    std::set<std::string> paths = testing::tree(scratch_.path());
    std::erase_if(paths, [](const std::string& p) { return p == "out" || p.starts_with("out/"); });
    return paths;
  }

  ScratchDir scratch_;
};

TEST_F(ZipArchive, ExtractsFilesAndFoldersWithTheirPermissions) {
  const auto bytes = ZipBuilder()
                         .file("setup.exe", "#!/bin/sh\n", 0755)
                         .folder("docs/")
                         .file("docs/readme.txt", "hello")
                         .file("deep/er/file.bin", std::string(200000, 'x'))
                         .file("setid.exe", "x", 06755)
                         .bytes();
  ASSERT_TRUE(extract(bytes).has_value());
  EXPECT_EQ(read_file(folder() / "setup.exe"), "#!/bin/sh\n");
  EXPECT_EQ(read_file(folder() / "docs/readme.txt"), "hello");
  EXPECT_EQ(read_file(folder() / "deep/er/file.bin"), std::string(200000, 'x'));
  EXPECT_EQ(std::filesystem::status(folder() / "setup.exe").permissions(),
            std::filesystem::perms(0755));
  EXPECT_EQ(std::filesystem::status(folder() / "docs/readme.txt").permissions(),
            std::filesystem::perms(0644));
  // Set-id bits from an archive are dropped.
  EXPECT_EQ(std::filesystem::status(folder() / "setid.exe").permissions(),
            std::filesystem::perms(0755));
  EXPECT_TRUE(outside().empty());
}

TEST_F(ZipArchive, RefusesEveryEntryThatWouldLeaveTheFolderOrIsNotAWindowsName) {
  const std::string absolute = (scratch_.path() / "escaped").string();
  struct Case {
    ZipBuilder archive;
    std::string message;
  };
  const Case cases[] = {
      {ZipBuilder().file("../x", "x"), R"(archive entry "../x" leaves the extraction folder)"},
      {ZipBuilder().file("a/../../x", "x"),
       R"(archive entry "a/../../x" leaves the extraction folder)"},
      {ZipBuilder().file(R"(a\..\..\x)", "x"),
       R"(archive entry "a\\..\\..\\x" leaves the extraction folder)"},
      {ZipBuilder().file(absolute, "x"), "archive entry \"" + absolute + "\" has an absolute path"},
      {ZipBuilder().file(R"(\x)", "x"), R"(archive entry "\\x" has an absolute path)"},
      {ZipBuilder().file("C:/x", "x"), R"(archive entry "C:/x" names a drive)"},
      {ZipBuilder().file("C:x", "x"), R"(archive entry "C:x" names a drive)"},
      {ZipBuilder().file("a/b:stream", "x"),
       R"(archive entry "a/b:stream" has a name that is not valid on Windows)"},
      {ZipBuilder().file("setup.exe.", "x"),
       R"(archive entry "setup.exe." has a name that is not valid on Windows)"},
      {ZipBuilder().file("nul.txt", "x"),
       R"(archive entry "nul.txt" has a name that is not valid on Windows)"},
      {ZipBuilder().file("a\nb", "x"),
       R"(archive entry "a\x0ab" has a name that is not valid on Windows)"},
      {ZipBuilder().symlink("link", scratch_.path().string()),
       R"(archive entry "link" is a symbolic link)"},
      {ZipBuilder().encrypted_file("secret.exe", "x"),
       R"(archive entry "secret.exe" is encrypted)"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder());
    std::filesystem::create_directory(folder());
    const auto result = extract(c.archive.bytes());
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error(), c.message);
    EXPECT_TRUE(testing::tree(folder()).empty()) << c.message;
    EXPECT_TRUE(outside().empty()) << c.message;
  }
}

TEST_F(ZipArchive, RefusalStopsAtTheRefusedEntryAndKeepsWhatCameBefore) {
  const auto bytes = ZipBuilder()
                         .file("ok.txt", "x")
                         .symlink("link", scratch_.path().string())
                         .file("link/x", "x")
                         .bytes();
  const auto result = extract(bytes);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), R"(archive entry "link" is a symbolic link)");
  // What came before the refusal stays.
  EXPECT_EQ(testing::tree(folder()), std::set<std::string>{"ok.txt"});
  EXPECT_TRUE(outside().empty());
}

TEST_F(ZipArchive, RefusesAFolderThatIsAlreadyAFileAndASecondEntryOfTheSameName) {
  auto result = extract(ZipBuilder().file("a", "x").file("a/b", "y").bytes());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            R"(archive entry "a/b" cannot be written: Not a directory (os error 20))");

  std::filesystem::remove_all(folder());
  std::filesystem::create_directory(folder());
  result = extract(ZipBuilder().file("a.exe", "x").file("./a.exe", "y").bytes());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            R"(archive entry "./a.exe" cannot be written: File exists (os error 17))");
  EXPECT_EQ(read_file(folder() / "a.exe"), "x");
}

TEST_F(ZipArchive, NeverFollowsALinkAlreadyInTheFolder) {
  std::filesystem::create_directory(scratch_.path() / "elsewhere");
  std::filesystem::create_directory_symlink(scratch_.path() / "elsewhere", folder() / "sub");
  std::filesystem::create_symlink(scratch_.path() / "elsewhere" / "file", folder() / "file");

  auto result = extract(ZipBuilder().file("sub/x", "x").bytes());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            R"(archive entry "sub/x" cannot be written: Not a directory (os error 20))");
  result = extract(ZipBuilder().file("file", "x").bytes());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), R"(archive entry "file" cannot be written: File exists (os error 17))");
  EXPECT_EQ(outside(), std::set<std::string>{"elsewhere"});
}

TEST_F(ZipArchive, RefusesDamagedArchives) {
  const auto good = ZipBuilder().file("setup.exe", std::string(1000, 'a')).bytes();

  auto truncated = good;
  truncated.resize(good.size() - 30);  // the end of the central directory is gone
  auto result = extract(truncated);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Not a zip archive");

  auto corrupted = good;
  corrupted[40] ^= 0xFF;  // inside the stored data of the only entry
  result = extract(corrupted);
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error(), StartsWith(R"(archive entry "setup.exe" cannot be read: )"));

  result = extract(testing::to_bytes("PK\x03\x04 not really an archive"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Not a zip archive");
  EXPECT_TRUE(outside().empty());
}

}  // namespace
}  // namespace harrowick

namespace harrowick {
namespace {

// Sets the uncompressed size that the local and the central header of every entry declare.
void declare_size(std::vector<std::uint8_t>& bytes, std::uint32_t size) {
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
  };
  for (std::size_t i = 0; i + 30 < bytes.size(); ++i) {
    if (bytes[i] != 'P' || bytes[i + 1] != 'K')
      continue;
    if (bytes[i + 2] == 3 && bytes[i + 3] == 4)
      put(i + 22);
    else if (bytes[i + 2] == 1 && bytes[i + 3] == 2)
      put(i + 24);
  }
}

// A small archive that declares, or expands to, more than the limit writes nothing past it.
TEST_F(ZipArchive, ArchiveBombsAreRefused) {
  // Two entries of 600 KiB of zeros: a few KiB of archive, 1.2 MiB declared, 1 MiB allowed.
  const auto declared = ZipBuilder()
                            .file("setup.exe", std::string(600 * 1024, '\0'))
                            .file("data.bin", std::string(600 * 1024, '\0'))
                            .bytes();
  ASSERT_LT(declared.size(), 16u * 1024);
  EXPECT_EQ(extract(declared).error(), "archive expands to more than the limit of 1048576 bytes");
  EXPECT_TRUE(testing::tree(folder()).empty());

  // One entry that declares 1,000 bytes and expands to 600 KiB.
  auto lying = ZipBuilder().file("setup.exe", std::string(600 * 1024, '\0')).bytes();
  declare_size(lying, 1000);
  EXPECT_FALSE(extract(lying).has_value());
  const auto written = folder() / "setup.exe";
  EXPECT_LE(std::filesystem::exists(written) ? std::filesystem::file_size(written) : 0, 1000u);
  EXPECT_TRUE(outside().empty());
}

}  // namespace
}  // namespace harrowick
