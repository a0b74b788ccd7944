#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/app.h"
#include "framework/facilities/single_instance.h"
#include "platform/single_instance.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stderr_redirect.h"
#include "tests/support/test_context.h"

namespace harrowick::framework {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kId = "app.example.harrowick-facility";

Context make_context() {
  Context context = test_support::test_context();
  context.settings.identifier = kId;
  return context;
}

class SingleInstanceFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1); }
  testing::ScratchDir scratch_;
  const fs::path root_ = scratch_.path();
};

TEST_F(SingleInstanceFacilityTest, LaterStartHandsOverAndEndsWithExitCodeZeroDuringTheBuild) {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<platform::InstanceHandoff> received;
  auto claim = platform::claim_instance(
      kId, {}, [&](platform::InstanceHandoff handoff, std::shared_ptr<platform::HandoffReceipt> r) {
        std::lock_guard guard(lock);
        received = std::move(handoff);
        r->acknowledge();
        changed.notify_all();
      });
  ASSERT_TRUE(claim.has_value());
  ASSERT_TRUE(std::holds_alternative<platform::FirstInstance>(*claim));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(root_.c_str()) != 0)
      ::_exit(5);
    AppBuilder builder;
    builder.environment(EnvironmentRecord{{"/opt/harrowick", "harrowick://auth/x"}})
        .add_facility(make_single_instance_facility(
            [](const ApplicationHandle&, std::vector<std::string>, std::string) {}));
    auto app = std::move(builder).build_app(make_context());
    ::_exit(app ? 3 : 4);  // never reached by a later start
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::unique_lock guard(lock);
  ASSERT_TRUE(changed.wait_for(guard, 20s, [&] { return received.has_value(); }));
  EXPECT_EQ(received->args, (std::vector<std::string>{"/opt/harrowick", "harrowick://auth/x"}));
  EXPECT_EQ(fs::canonical(received->working_directory), fs::canonical(root_));
}

struct LaterStartEnd {
  int exit_code = -1;
  std::string stderr_text;
};

// Builds the application in a child process, as a later start does, and reports how it ended.
LaterStartEnd run_later_start(platform::InstanceTiming timing) {
  int out[2];
  if (::pipe(out) != 0)
    return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    AppBuilder builder;
    builder.environment(EnvironmentRecord{{"/opt/harrowick", "harrowick://auth/x"}})
        .add_facility(std::make_unique<SingleInstanceFacility>(
            [](const ApplicationHandle&, std::vector<std::string>, std::string) {}, timing));
    auto app = std::move(builder).build_app(make_context());
    ::_exit(app ? 3 : 4);  // never reached by a later start
  }
  ::close(out[1]);
  LaterStartEnd end;
  char chunk[512];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
    end.stderr_text.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
    end.exit_code = WEXITSTATUS(status);
  return end;
}

TEST_F(SingleInstanceFacilityTest, UnansweredHandOffEndsWithALineAndAFailureCode) {
  platform::InstanceTiming quick;
  quick.lookups = 3;
  quick.lookup_interval = 5ms;
  quick.handoff_timeout = 300ms;
  struct Case {
    const char* what;
    std::function<std::shared_ptr<void>()> running;  // the running instance, as it stands
    const char* line;
  };
  const Case cases[] = {
      {"lock held, no socket",
       [&]() -> std::shared_ptr<void> {
         auto fd = std::make_shared<int>(::open((root_ / (std::string(kId) + ".lock")).c_str(),
                                                O_RDWR | O_CREAT | O_CLOEXEC, 0600));
         EXPECT_EQ(::flock(*fd, LOCK_EX), 0);
         return std::shared_ptr<void>(fd.get(), [fd](void*) { ::close(*fd); });
       },
       kNoInstanceAnswerLine},
      {"never acknowledged",
       [&]() -> std::shared_ptr<void> {
         auto claim = platform::claim_instance(
             kId, {}, [](platform::InstanceHandoff, std::shared_ptr<platform::HandoffReceipt>) {});
         if (!claim || !std::holds_alternative<platform::FirstInstance>(*claim)) {
           ADD_FAILURE() << "the running instance could not be made";
           return nullptr;
         }
         return std::move(std::get<platform::FirstInstance>(*claim).listener);
       },
       kHandoffNotAcknowledgedLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto running = c.running();
    const LaterStartEnd end = run_later_start(quick);
    EXPECT_EQ(end.exit_code, kHandoffFailedExitCode);
    EXPECT_NE(end.exit_code, 0);
    EXPECT_EQ(end.stderr_text, std::string(c.line) + "\n");
  }
}

TEST_F(SingleInstanceFacilityTest, FirstStartBuildsAndListens) {
  AppBuilder builder;
  builder.environment(EnvironmentRecord{{"/opt/harrowick"}})
      .add_facility(make_single_instance_facility(
          [](const ApplicationHandle&, std::vector<std::string>, std::string) {}));
  auto app = std::move(builder).build_app(make_context());
  ASSERT_TRUE(app.has_value()) << app.error().message;

  // Without a running event loop the hand-off is found but cannot be taken.
  platform::InstanceTiming quick;
  quick.handoff_timeout = 300ms;
  auto later = platform::claim_instance(kId, {{"x"}, "/"}, {}, quick);
  ASSERT_TRUE(later.has_value());
  ASSERT_TRUE(std::holds_alternative<platform::LaterInstance>(*later));
  EXPECT_TRUE(std::get<platform::LaterInstance>(*later).found);
}

TEST_F(SingleInstanceFacilityTest, StartWithoutAPrivateFolderRunsWithoutTheHandOff) {
  // No runtime folder, and a home in which no folder can be made (su, cron, a locked-down home).
  ::unsetenv("XDG_RUNTIME_DIR");
  const char* saved_home = std::getenv("HOME");
  const std::string home_before = saved_home ? saved_home : "";
  std::ofstream(root_ / "not-a-folder").put('x');
  ::setenv("HOME", (root_ / "not-a-folder").c_str(), 1);
  std::vector<std::string> lines;
  {
    test_support::StderrRedirect captured;
    AppBuilder builder;
    builder.environment(EnvironmentRecord{{"/opt/harrowick"}})
        .add_facility(make_single_instance_facility(
            [](const ApplicationHandle&, std::vector<std::string>, std::string) {}));
    auto app = std::move(builder).build_app(make_context());
    EXPECT_TRUE(app.has_value()) << (app ? "" : app.error().message);
    lines = captured.lines();
  }
  ::setenv("HOME", home_before.c_str(), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("harrowick: no private folder for the instance socket ("))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with("); starting without the single-instance hand-off")) << lines[0];
}

}  // namespace
}  // namespace harrowick::framework
