// The program's start sequence (context on its thread, then the build with the single-instance
// facility) with the package version text given as the first argument, so that a context that
// cannot be built can be had on purpose. Exit code 3 when it became the first instance.

#include <string>
#include <vector>

#include "context/application_context.h"
#include "context/embedded_assets.h"
#include "framework/app.h"
#include "framework/facilities/single_instance.h"
#include "platform/process.h"
#include "src/shell/process_start.h"

int main(int argc, char** argv) {
  using namespace harrowick;
  platform::record_process_start();
  std::vector<std::string> args = platform::program_arguments(argc, argv);
  const std::string version = args.size() > 1 ? args[1] : "";
  framework::AppBuilder builder;
  builder.environment(framework::EnvironmentRecord{args})
      .add_facility(framework::make_single_instance_facility(nullptr));
  auto app = shell::build_with_context(std::move(builder), [&version] {
    return context::build_application_context(context::program_asset_table(), version);
  });
  (void)app;
  return 3;
}
