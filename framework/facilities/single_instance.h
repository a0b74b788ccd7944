#pragma once

// The "single-instance" facility: the first start of the program becomes the running instance;
// every later start hands its argument list and working directory over to it and ends while
// the application is still being built, before any window exists: with exit code 0 once the
// running instance has taken the hand-off, else with one line on standard error and
// kHandoffFailedExitCode, so that whoever started it (a desktop opener, a script) can tell
// that its link was not delivered.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"
#include "platform/single_instance.h"

namespace harrowick::framework {

inline constexpr int kHandoffFailedExitCode = 1;
// Nothing accepted the connection within the look-up time (no socket, or a listener too busy).
inline constexpr const char* kNoInstanceAnswerLine =
    "harrowick: the running instance did not answer (no connection); the command line was not "
    "handed over";
// Connected, but the hand-off was not acknowledged in time (a hung instance) or was dropped.
inline constexpr const char* kHandoffNotAcknowledgedLine =
    "harrowick: the running instance did not answer (no receipt); the command line was not "
    "handed over";

// No private folder for the instance's lock and socket: this start runs on its own.
inline constexpr const char* kNoInstanceFolderLine =
    "harrowick: no private folder for the instance socket ({}); starting without the "
    "single-instance hand-off";

// What was found in the running instance's place is another program's or another user's (a
// process that made the instance's names first, or beside it): nothing was sent to it.
inline constexpr const char* kForeignInstanceLine =
    "harrowick: the running instance could not be confirmed (its window belongs to another "
    "program or user); the command line was not handed over";

// The system refused this start access to the running instance's mutex, process or window (an
// instance started as administrator, this start not).
inline constexpr const char* kInstanceDeniedLine =
    "harrowick: the running instance could not be reached (the system refused access to it; it "
    "may run as administrator); the command line was not handed over";

// Ends a later start according to what became of its hand-off.
[[noreturn]] void end_later_start(const platform::LaterInstance& outcome);

// Runs on the event-loop thread of the running instance, once per hand-off.
using SecondInstanceCallback = std::function<void(
    const ApplicationHandle& app, std::vector<std::string> args, std::string working_directory)>;

class SingleInstanceFacility final : public Facility {
 public:
  explicit SingleInstanceFacility(SecondInstanceCallback callback,
                                  platform::InstanceTiming timing = {});

  std::string name() const override { return "single-instance"; }
  // Claims the instance named by the application identifier. A later start never returns
  // from here: it hands over and ends the process (end_later_start). Without a private folder
  // for the instance, the start says so in one line and goes on without the hand-off.
  std::expected<void, std::string> setup(const ApplicationHandle& app,
                                         const Json* settings) override;

 private:
  SecondInstanceCallback callback_;
  platform::InstanceTiming timing_;
  std::unique_ptr<platform::InstanceListener> listener_;
};

std::unique_ptr<Facility> make_single_instance_facility(SecondInstanceCallback callback);

}  // namespace harrowick::framework
