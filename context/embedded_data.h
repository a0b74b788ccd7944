#pragma once

// Build products embedded as program constants (see embed_file.cmake).

#include <cstddef>
#include <cstdint>
#include <span>

namespace harrowick::generated {
extern const std::uint8_t start_page_br[];  // frontend/index.html, Brotli-compressed by the build
extern const std::size_t start_page_br_size;
extern const std::uint8_t program_icon_ico[];  // icons/icon.ico, the program's icon group
extern const std::size_t program_icon_ico_size;
}  // namespace harrowick::generated

namespace harrowick::context {

inline std::span<const std::uint8_t> start_page_stream() {
  return {generated::start_page_br, generated::start_page_br_size};
}
inline std::span<const std::uint8_t> program_icon_group() {
  return {generated::program_icon_ico, generated::program_icon_ico_size};
}

}  // namespace harrowick::context
