#include "framework/command_line.h"

namespace harrowick::framework {

CommandLine::CommandLine(std::vector<std::string> arguments) : args(std::move(arguments)) {
  if (args.size() < 2)
    return;
  if (auto url = parse_url(args[1]))
    argument_url = std::move(*url);
}

}  // namespace harrowick::framework
