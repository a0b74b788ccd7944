#pragma once

// The middle of the process start: the application context, built on a thread of its own, then
// the application. A context that cannot be built stops the program before the application is
// built, and so before the single-instance facility looks for a running instance: a second
// start with such a context hands nothing over.

#include <expected>
#include <functional>

#include "context/application_context.h"
#include "framework/app.h"
#include "framework/context.h"

namespace harrowick::shell {

using ContextBuilder =
    std::function<std::expected<framework::Context, context::ContextBuildFailure>()>;

// The name of the thread that builds the context, which its failure report names.
inline constexpr const char* kContextThreadName = "harrowick-context";

// Runs `build_context` on the context thread (8 MiB stack), waits for it, then builds the
// application from `builder`. Every failure is a fatal stop with the start's own texts; a
// second start ends during the build, once its command line is handed over.
framework::App build_with_context(framework::AppBuilder builder,
                                  const ContextBuilder& build_context);

}  // namespace harrowick::shell
