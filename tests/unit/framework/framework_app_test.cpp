// The framework's application without a display: building with facilities, the state
// registry, events, operations for the event-loop thread and the asynchronous run time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "context/application_context.h"
#include "context/embedded_assets.h"
#include "framework/app.h"
#include "framework/async_runtime.h"

namespace harrowick::framework {
namespace {

Context program_context() {
  auto context = context::build_application_context(context::program_asset_table());
  EXPECT_TRUE(context);
  return std::move(*context);
}

class RecordingFacility final : public Facility {
 public:
  RecordingFacility(std::string name, std::vector<std::string>& log, bool fail = false)
      : name_(std::move(name)), log_(log), fail_(fail) {}
  std::string name() const override { return name_; }
  std::expected<void, std::string> setup(const ApplicationHandle&, const Json* settings) override {
    log_.push_back(name_ + (settings ? " with " + settings->dump() : " without settings"));
    if (fail_)
      return std::unexpected("boom");
    return {};
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool fail_;
};

TEST(AppBuilder, SetsUpFacilitiesInOrderWithTheirSettingsSection) {
  std::vector<std::string> log;
  auto context = program_context();
  context.settings.facility_settings["second"] = Json{{"k", 1}};
  auto app = AppBuilder()
                 .add_facility(std::make_unique<RecordingFacility>("first", log))
                 .add_facility(std::make_unique<RecordingFacility>("second", log))
                 .build_app(std::move(context));
  ASSERT_TRUE(app);
  EXPECT_EQ(log, (std::vector<std::string>{"first without settings", "second with {\"k\":1}"}));
}

TEST(AppBuilder, FirstFailingFacilityEndsTheBuildAndIsNamed) {
  std::vector<std::string> log;
  auto app = AppBuilder()
                 .add_facility(std::make_unique<RecordingFacility>("deep-link", log))
                 .add_facility(std::make_unique<RecordingFacility>("updater", log, true))
                 .add_facility(std::make_unique<RecordingFacility>("dialog", log))
                 .build_app(program_context());
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message, "error while setting up facility `updater`: boom");
  EXPECT_EQ(log.size(), 2u);
}

TEST(AppBuilder, EachBuilderDrawsItsOwnInvokeKey) {
  auto a = AppBuilder().build_app(program_context());
  auto b = AppBuilder().build_app(program_context());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->handle().invoke_key().size(), 32u);
  EXPECT_NE(a->handle().invoke_key(), b->handle().invoke_key());
}

TEST(AppBuilder, StoresTheEnvironmentRecord) {
  auto app = AppBuilder().environment({{"harrowick", "arg"}}).build_app(program_context());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->handle().state<EnvironmentRecord>()->args,
            (std::vector<std::string>{"harrowick", "arg"}));
  EXPECT_EQ(app->handle().package_info().name, "Harrowick");
}

struct Counter {
  int value = 0;
};
struct Missing {};

TEST(StateRegistry, KeepsTheFirstValuePerTypeAndStopsOnAMissingOne) {
  auto app = AppBuilder().build_app(program_context());
  ASSERT_TRUE(app);
  const auto handle = app->handle();
  EXPECT_TRUE(handle.manage(std::make_shared<Counter>(Counter{1})));
  EXPECT_FALSE(handle.manage(std::make_shared<Counter>(Counter{2})));
  const ApplicationHandle copy = handle;
  EXPECT_EQ(copy.state<Counter>()->value, 1);
  EXPECT_EQ(copy.try_state<Missing>(), nullptr);
  EXPECT_EXIT((void)copy.state<Missing>(), testing::ExitedWithCode(101),
              "^state looked up before it was registered: "
              "harrowick::framework::\\(anonymous namespace\\)::Missing\n$");
}

TEST(Events, ListenersRunOnTheEmittingThreadWithTheJsonText) {
  auto app = AppBuilder().build_app(program_context());
  ASSERT_TRUE(app);
  const auto handle = app->handle();
  std::vector<std::string> heard;
  std::thread::id listener_thread;
  handle.listen_event("deep-link://new-url", [&](const std::string& payload) {
    heard.push_back(payload);
    listener_thread = std::this_thread::get_id();
  });
  handle.listen_event("other", [&](const std::string&) { heard.push_back("wrong"); });

  std::thread emitter([&] { ASSERT_TRUE(handle.emit("deep-link://new-url", Json{"a://b"})); });
  const auto emitter_id = emitter.get_id();
  emitter.join();
  EXPECT_EQ(heard, (std::vector<std::string>{"[\"a://b\"]"}));
  EXPECT_EQ(listener_thread, emitter_id);
}

TEST(MainThreadMessages, RunAtOnceOnTheLoopThreadAndWaitForTheLoopFromOthers) {
  auto app = AppBuilder().build_app(program_context());
  ASSERT_TRUE(app);
  const auto handle = app->handle();
  std::vector<int> order;
  ASSERT_TRUE(handle.send_main_thread_message([&] { order.push_back(0); }));
  EXPECT_EQ(order, std::vector<int>{0});  // carried out before the call returned

  std::thread sender([&] {
    for (int i = 1; i <= 50; ++i)
      ASSERT_TRUE(handle.send_main_thread_message([&order, i] { order.push_back(i); }));
  });
  sender.join();
  // Queued: without a running loop nothing runs them (the display test sees them run in order).
  EXPECT_EQ(order.size(), 1u);
}

TEST(Windows, NoWindowIsFoundBeforeOneIsMade) {
  auto app = AppBuilder().build_app(program_context());
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->handle().get_webview_window("main"));
  app->handle().cleanup_before_exit();  // nothing to hide, and no display needed
}

TEST(Windows, WithoutAWindowNothingWaitsForAPageLoad) {
  auto app = AppBuilder().build_app(program_context());
  ASSERT_TRUE(app);
  bool ran = false;
  app->handle().after_first_page_load([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(AsyncRuntime, AThrowingTaskEndsAloneWithOneLine) {
  std::promise<void> later_ran;
  testing::internal::CaptureStderr();
  spawn_detached([]() -> asio::awaitable<void> {
    throw std::runtime_error("task broke");
    co_return;
  }());
  // The promise is a parameter, not a capture: a coroutine outlives the lambda it came from.
  spawn_detached([](std::promise<void>* done) -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
    co_await timer.async_wait(asio::use_awaitable);
    done->set_value();
  }(&later_ran));
  ASSERT_EQ(later_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "harrowick: task failed: task broke\n");
}

}  // namespace
}  // namespace harrowick::framework
