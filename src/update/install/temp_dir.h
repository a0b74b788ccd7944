#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os_error.h"
#include "src/update/errors.h"

namespace harrowick::update {

// The source of the random part of temporary names.
class TempNameRandom {
 public:
  virtual ~TempNameRandom() = default;
  // One character from A to Z, a to z and 0 to 9.
  virtual char next_char() = 0;
  // Seeds the generator again from the system's random source.
  virtual void reseed() = 0;
};

// The calling thread's fast generator, seeded from the system's random source on first use.
TempNameRandom& thread_temp_name_random();

inline constexpr std::uint32_t kTempNameAttempts = 65536;
inline constexpr std::size_t kTempNameRandomChars = 6;

// A temporary folder that this program made, removed with everything in it when the owner
// lets go of it, unless it was kept: a failed update leaves nothing behind, while a started
// installer still needs its files after the process has ended.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  // Leaves the folder on disk for good.
  void keep() { path_.clear(); }

 private:
  // Removes the folder and what is in it; links inside are removed, never followed. What
  // cannot be removed stays (a failure here must not hide the error that ended the update).
  void remove() noexcept;

  std::filesystem::path path_;
};

// Creates a new folder "{app_name}-{version}-updater-" plus six random characters in the
// user's temporary folder (made absolute against the current directory).
std::expected<TemporaryFolder, UpdateError> make_update_temp_dir(std::string_view app_name,
                                                                 std::string_view version);

// The same in `parent`, with the name `prefix` plus the random characters: up to
// `kTempNameAttempts` names, the next one whenever a name exists, and the generator seeded
// again before the fourth. The error is `IoFailure` naming the path: the attempted one, or
// the parent folder with "too many temporary files exist" when every name existed.
std::expected<std::filesystem::path, UpdateError> make_temp_dir_in(
    const std::filesystem::path& parent, std::string_view prefix, TempNameRandom& random);

// An operating-system error about `path`: its text, " at path ", and the path in double
// quotes with each backslash doubled.
platform::OsError os_error_at_path(const platform::OsError& error,
                                   const std::filesystem::path& path);

}  // namespace harrowick::update
