#pragma once

#include <string>

namespace harrowick::framework {

// A fresh key for page-to-native requests: 16 random bytes as 32 lower-case hex digits.
std::string make_invoke_key();

}  // namespace harrowick::framework
