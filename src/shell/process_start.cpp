#include "src/shell/process_start.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "platform/process.h"
#include "platform/stderr.h"
#include "platform/thread.h"

namespace harrowick::shell {

namespace {
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
}  // namespace

framework::App build_with_context(framework::AppBuilder builder,
                                  const ContextBuilder& build_context) {
  std::optional<std::expected<framework::Context, context::ContextBuildFailure>> built;
  auto joined =
      platform::run_on_thread(kContextThreadName, kContextThreadStack,
                              [&built, &build_context] { built.emplace(build_context()); });
  if (!joined) {
    if (joined.error().step == platform::ThreadStep::Create)
      platform::fatal_stop("unable to create thread with 8MiB stack", joined.error().error.text());
    platform::fatal_stop("failed to join thread", joined.error().error.text());
  }
  if (!built || !*built) {
    // The builder's own report, then the line of the stop: one text, also where it is shown.
    std::string lines = built ? built->error().report(kContextThreadName) + "\n" : "";
    lines += "generated application context panicked during creation";
    platform::fatal_stop(lines);
  }

  auto app = std::move(builder).build_app(std::move(**built));
  if (!app)
    platform::fatal_stop("Harrowick failed to start", app.error().message);
  return std::move(*app);
}

}  // namespace harrowick::shell
