// Process start: the studio and start addresses, the application with its four facilities
// and the setup hook, the context built on a thread of its own, the build, the event loop.

#include <string>
#include <vector>

#include "context/application_context.h"
#include "context/build_settings.h"
#include "context/embedded_assets.h"
#include "framework/app.h"
#include "framework/facilities/deep_link.h"
#include "framework/facilities/dialog.h"
#include "framework/facilities/single_instance.h"
#include "lib/url/url.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/stderr.h"
#include "src/shell/addresses.h"
#include "src/shell/link_events.h"
#include "src/shell/process_start.h"
#include "src/shell/setup_app.h"
#include "src/update/facility.h"

namespace harrowick {
namespace {

[[noreturn]] void shell_main(std::vector<std::string> args) {
  auto studio = shell::resolve_studio_address(platform::read_env_var(shell::kStudioUrlVariable),
                                              build_settings::kDefaultStudioUrl);
  if (!studio)
    platform::fatal_stop("default URL parses", url_error_message(studio.error()));
  Url studio_address = std::move(*studio);
  framework::EnvironmentRecord command_line(std::move(args));
  Url start_address = shell::resolve_start_address(studio_address, command_line);

  framework::AppBuilder builder;
  // Every first page is on the studio's origin (the start address is, and a sign-in link's
  // callback address too).
  builder.first_page_address(studio_address);
  builder.environment(std::move(command_line))
      .add_facility(framework::make_single_instance_facility(shell::on_second_instance))
      .add_facility(framework::make_deep_link_facility())
      .add_facility(update::make_updater_facility())
      .add_facility(framework::make_dialog_facility())
      .setup(
          [capture = shell::SetupCapture{std::move(studio_address), std::move(start_address)}](
              framework::App& app) mutable { return shell::setup_app(std::move(capture), app); });

  auto app = shell::build_with_context(std::move(builder), [] {
    return context::build_application_context(context::program_asset_table());
  });
  app.run_event_loop();
}

}  // namespace
}  // namespace harrowick

int main(int argc, char** argv) {
  harrowick::platform::record_process_start();
  harrowick::shell_main(harrowick::platform::program_arguments(argc, argv));
}
