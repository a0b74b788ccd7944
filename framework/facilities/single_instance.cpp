#include "framework/facilities/single_instance.h"

#include <filesystem>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/stderr.h"

namespace harrowick::framework {

void end_later_start(const platform::LaterInstance& outcome) {
  if (outcome.taken)
    platform::exit_process(0);
  (void)platform::write_stderr_line(outcome.denied    ? kInstanceDeniedLine
                                    : outcome.refused ? kForeignInstanceLine
                                    : outcome.found   ? kHandoffNotAcknowledgedLine
                                                      : kNoInstanceAnswerLine);
  platform::exit_process(kHandoffFailedExitCode);
}

SingleInstanceFacility::SingleInstanceFacility(SecondInstanceCallback callback,
                                               platform::InstanceTiming timing)
    : callback_(std::move(callback)), timing_(timing) {}

std::expected<void, std::string> SingleInstanceFacility::setup(const ApplicationHandle& app,
                                                               const Json* settings) {
  (void)settings;
  platform::InstanceHandoff own;
  own.args = app.state<EnvironmentRecord>()->args;
  std::error_code ignored;
  own.working_directory = platform::path_to_utf8(std::filesystem::current_path(ignored));

  // The listener thread only posts; the callback itself runs on the event-loop thread, and the
  // later start is told the hand-off was taken only once the callback has run.
  auto on_handoff = [app, callback = callback_](platform::InstanceHandoff handoff,
                                                std::shared_ptr<platform::HandoffReceipt> receipt) {
    (void)app.send_main_thread_message(
        [app, callback, handoff = std::move(handoff), receipt = std::move(receipt)]() mutable {
          // A later start that stopped waiting has reported failure; acting on its command
          // line now would surprise whoever saw that report.
          if (receipt->abandoned())
            return;
          if (callback)
            callback(app, std::move(handoff.args), std::move(handoff.working_directory));
          receipt->acknowledge();
        });
  };

  auto claim =
      platform::claim_instance(app.settings().identifier, own, std::move(on_handoff), timing_);
  if (!claim)
    return std::unexpected(claim.error().text());
  if (const auto* later = std::get_if<platform::LaterInstance>(&*claim))
    end_later_start(*later);
  if (const auto* alone = std::get_if<platform::NoInstanceFolder>(&*claim)) {
    (void)platform::write_stderr_line(
        fmt::format(fmt::runtime(kNoInstanceFolderLine), alone->reason.text()));
    return {};
  }
  listener_ = std::move(std::get<platform::FirstInstance>(*claim).listener);
  return {};
}

std::unique_ptr<Facility> make_single_instance_facility(SecondInstanceCallback callback) {
  return std::make_unique<SingleInstanceFacility>(std::move(callback));
}

}  // namespace harrowick::framework
