#include "src/update/install/temp_dir.h"

#include <array>
#include <system_error>

#include "platform/path_text.h"
#include "platform/random.h"
#include "platform/temp_dir.h"

namespace harrowick::update {
namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// wyrand: a tiny, fast generator; the names need to differ, not to be secret.
class ThreadTempNameRandom final : public TempNameRandom {
 public:
  ThreadTempNameRandom() { reseed(); }

  char next_char() override {
    // The bias of taking the remainder of 2^32 by 62 is far too small to matter for names.
    return kNameAlphabet[static_cast<std::uint32_t>(next() >> 32) % kNameAlphabet.size()];
  }

  void reseed() override {
    std::array<std::uint8_t, 8> seed{};
    platform::random_bytes(seed);
    std::uint64_t value = 0;
    for (const auto byte : seed)
      value = (value << 8) | byte;
    state_ = value;
  }

 private:
  std::uint64_t next() {
    state_ += 0xa0761d6478bd642fULL;
    const Uint128 product = static_cast<Uint128>(state_) * (state_ ^ 0xe7037ed1a0b428dbULL);
    return static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
  }

  std::uint64_t state_ = 0;
};

}  // namespace

TempNameRandom& thread_temp_name_random() {
  thread_local ThreadTempNameRandom random;
  return random;
}

platform::OsError os_error_at_path(const platform::OsError& error,
                                   const std::filesystem::path& path) {
  std::string text = error.text();
  text += " at path \"";
  for (const char c : platform::path_to_utf8(path)) {
    text += c;
    if (c == '\\')
      text += '\\';
  }
  text += '"';
  return platform::OsError::from_message(std::move(text));
}

std::expected<std::filesystem::path, UpdateError> make_temp_dir_in(
    const std::filesystem::path& parent, std::string_view prefix, TempNameRandom& random) {
  std::string name;
  for (std::uint32_t attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    // Names that keep clashing suggest a generator repeating another's sequence (a copy of
    // this thread's state in a forked process); a fresh seed breaks away from it.
    if (attempt == 3)
      random.reseed();
    name.assign(prefix);
    for (std::size_t i = 0; i < kTempNameRandomChars; ++i)
      name += random.next_char();
    std::filesystem::path path = parent / platform::path_from_utf8(name);
    auto created = platform::create_new_directory(path);
    if (!created)
      return std::unexpected(UpdateError::io_failure(os_error_at_path(created.error(), path)));
    if (*created)
      return path;
  }
  return std::unexpected(UpdateError::io_failure(
      os_error_at_path(platform::OsError::from_message("too many temporary files exist"), parent)));
}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

void TemporaryFolder::remove() noexcept {
  if (path_.empty())
    return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

std::expected<TemporaryFolder, UpdateError> make_update_temp_dir(std::string_view app_name,
                                                                 std::string_view version) {
  // Without the user's temporary folder the update has nowhere to go: another folder (the
  // current one, for a start from a sign-in link the browser's) is never taken in its place.
  auto temp = platform::user_temp_dir();
  if (!temp) {
    return std::unexpected(UpdateError::io_failure(platform::OsError::from_message(
        "cannot read the user's temporary folder: " + temp.error().text())));
  }
  std::filesystem::path parent = std::move(*temp);
  if (!parent.is_absolute()) {
    std::error_code error;
    parent = std::filesystem::absolute(parent, error);
    if (error) {
      return std::unexpected(UpdateError::io_failure(
          os_error_at_path(platform::OsError::from_code(error.value()), parent)));
    }
  }
  std::string prefix;
  prefix.append(app_name).append("-").append(version).append("-updater-");
  auto made = make_temp_dir_in(parent, prefix, thread_temp_name_random());
  if (!made)
    return std::unexpected(std::move(made.error()));
  return TemporaryFolder(std::move(*made));
}

}  // namespace harrowick::update
