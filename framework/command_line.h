#pragma once

// A start's command line, the program first, as it enters the program: the process's own at
// start, a later start's in its hand-off. Argument 1 is the only argument the program reads,
// and it is read as a URL here, once: the start address and the deep-link facility both take
// that Url.

#include <optional>
#include <string>
#include <vector>

#include "lib/url/url.h"

namespace harrowick::framework {

struct CommandLine {
  CommandLine() = default;
  explicit CommandLine(std::vector<std::string> arguments);

  std::vector<std::string> args;
  // Argument 1 when it parses as an absolute URL.
  std::optional<Url> argument_url;
};

}  // namespace harrowick::framework
