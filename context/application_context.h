#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "context/embedded_assets.h"
#include "framework/context.h"

namespace harrowick::context {

// The fatal error of the context-building thread. The main routine writes report() on the
// thread's behalf, then its own line, and ends the process with exit code 101.
struct ContextBuildFailure {
  // "called `Result::unwrap()` on an `Err` value: " and the cause's description.
  std::string message;
  // A fixed text that the report must carry word for word. It has the form of a source
  // location but is not one: no line of this tree is meant, and it does not follow edits.
  std::string_view location = "src/main.cpp:241:14";

  // "thread '<name>' panicked at <location>:" and, on a second line, the message.
  std::string report(std::string_view thread_name) const;
};

// Builds the application's context from the asset table: settings, package details, the
// default window icon (absent when it cannot be loaded), the access authority and the asset
// store. The icon and the authority are made when a window first reads them. Fails only when
// the package version does not parse, which with the built-in version never happens.
std::expected<framework::Context, ContextBuildFailure> build_application_context(AssetTable assets);

// The same with another version text, so that the failure path can be taken on purpose.
std::expected<framework::Context, ContextBuildFailure> build_application_context(
    AssetTable assets, std::string_view version_text);

}  // namespace harrowick::context
