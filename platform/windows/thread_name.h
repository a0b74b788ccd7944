#pragma once

#include <string>

namespace harrowick::platform {

// Names the calling thread for debuggers and crash reports (SetThreadDescription). Older systems
// lack the call; a thread without a name is no failure.
void name_current_thread(const std::wstring& name);

}  // namespace harrowick::platform
