#include "lib/wincmdline/wincmdline.h"

namespace harrowick {

std::vector<std::string> split_windows_command_line(std::string_view parameters) {
  std::vector<std::string> args;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  std::size_t i = 0;
  const std::size_t n = parameters.size();
  while (i < n) {
    const char c = parameters[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_argument) {
        args.push_back(std::move(current));
        current.clear();
        in_argument = false;
      }
      ++i;
      continue;
    }
    in_argument = true;
    if (c == '\\') {
      std::size_t count = 0;
      while (i < n && parameters[i] == '\\') {
        ++count;
        ++i;
      }
      if (i < n && parameters[i] == '"') {
        current.append(count / 2, '\\');
        if (count % 2 == 1) {
          current.push_back('"');
          ++i;
        }
        // With an even count the quote is handled as a delimiter on the next round.
      } else {
        current.append(count, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < n && parameters[i + 1] == '"') {
        current.push_back('"');
        quoted = false;
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current.push_back(c);
    ++i;
  }
  if (in_argument)
    args.push_back(std::move(current));
  return args;
}

}  // namespace harrowick
