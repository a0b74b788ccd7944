#pragma once

// Paths and the program's texts, which are UTF-8 on every system. The standard library reads a
// narrow string given to a path in the system's code page on Windows (an ANSI code page, which
// holds few of the names a user may have), so every path made from text, and every text made
// from a path, goes through these.

#include <filesystem>
#include <string>
#include <string_view>

namespace harrowick::platform {

// The path named by the UTF-8 text `text`; ill-formed UTF-8 becomes U+FFFD on Windows.
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8 text; on Windows a lone surrogate in a name becomes U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace harrowick::platform
