#include "platform/process.h"

#include <utility>
#include <variant>

#include "platform/executable_record.h"

namespace harrowick::platform {
namespace {

struct ProcessStart {
  std::variant<std::filesystem::path, OsError> executable = OsError::from_message("not recorded");
};

ProcessStart& process_start() {
  static ProcessStart start;
  return start;
}

}  // namespace

void record_executable_path(std::variant<std::filesystem::path, OsError> executable) {
  process_start().executable = std::move(executable);
}

std::expected<std::filesystem::path, OsError> current_executable_path() {
  const auto& recorded = process_start().executable;
  if (const auto* path = std::get_if<std::filesystem::path>(&recorded))
    return *path;
  return std::unexpected(std::get<OsError>(recorded));
}

}  // namespace harrowick::platform
