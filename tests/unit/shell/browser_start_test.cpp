#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/browser.h"
#include "src/shell/navigation_policy.h"
#include "tests/support/scratch_dir.h"

namespace harrowick::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A recording `xdg-open` first on PATH: each start leaves <pid>.argc, <pid>.arg<N> and finally
// <pid>.done in the record folder.
constexpr const char* kStub = R"(#!/bin/sh
out="$HARROWICK_TEST_RECORD_DIR/$$"
printf '%s' "$#" > "$out.argc"
i=0
for a in "$@"; do
  i=$((i + 1))
  printf '%s' "$a" > "$out.arg$i"
done
: > "$out.done"
)";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Start {
  int pid = 0;
  std::vector<std::string> args;
};

class BrowserStart : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "records");
    fs::create_directories(root_ / "empty");
    {
      std::ofstream stub(root_ / "bin" / "xdg-open");
      stub << kStub;
    }
    fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);
    if (const char* path = std::getenv("PATH"))
      saved_path_ = path;
    ::setenv("HARROWICK_TEST_RECORD_DIR", (root_ / "records").c_str(), 1);
  }

  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  void use_stub() { ::setenv("PATH", ((root_ / "bin").string() + ":" + saved_path_).c_str(), 1); }
  void use_no_browser() { ::setenv("PATH", (root_ / "empty").c_str(), 1); }

  std::vector<Start> finished_starts() const {
    std::vector<Start> starts;
    for (const auto& entry : fs::directory_iterator(root_ / "records")) {
      if (entry.path().extension() != ".done")
        continue;
      const std::string stem = entry.path().stem().string();
      Start start;
      start.pid = std::stoi(stem);
      const int argc = std::stoi(read_file(root_ / "records" / (stem + ".argc")));
      for (int i = 1; i <= argc; ++i)
        start.args.push_back(read_file(root_ / "records" / (stem + ".arg" + std::to_string(i))));
      starts.push_back(start);
    }
    return starts;
  }

  // Waits until `count` starts have finished (or a generous time has passed).
  std::vector<Start> wait_for_starts(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (finished_starts().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    return finished_starts();
  }

  // Runs `body` with standard error redirected into a file; returns what was written.
  template <class F>
  std::string capture_stderr(F body) {
    const fs::path file = root_ / "stderr";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    body();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return read_file(file);
  }

  testing::ScratchDir scratch_;
  const fs::path root_ = scratch_.path();
  std::string saved_path_;
};

// A user and group that own nothing on the machine.
constexpr unsigned kNobodyElse = 2147000123;

bool reaped(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (fs::exists("/proc/" + std::to_string(pid)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  return !fs::exists("/proc/" + std::to_string(pid));
}

TEST_F(BrowserStart, AddressArrivesAsOneArgumentWithoutAShell) {
  use_stub();
  const std::string marker = (root_ / "shell-ran").string();
  const std::string address = "https://evil.example/a b 'q' \"d\" $(touch " + marker + ") `touch " +
                              marker + "`; touch " + marker + " | & > < * ? ~ \\ \n x";
  ASSERT_TRUE(platform::open_in_system_browser(address).has_value());
  const auto starts = wait_for_starts(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, std::vector<std::string>{address});
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(reaped(starts[0].pid)) << "the browser start left a zombie";
}

TEST_F(BrowserStart, RefusedNavigationsAndNewWindowsGoToTheBrowser) {
  use_stub();
  const NavigationCapture capture{*parse_url("https://studio.example/")};
  const std::string refused = "https://evil.example/p?q=$(id);`id`&x='y'|z";

  std::string output = capture_stderr([&] {
    EXPECT_TRUE(navigation_allowed(capture, *parse_url("https://studio.example/in"), {}));
    EXPECT_FALSE(navigation_allowed(capture, *parse_url(refused), {}));
    // The page cannot get a window, not even for the studio's own address.
    EXPECT_EQ(deny_new_window(*parse_url("https://studio.example/popup"), {}, {}),
              framework::NewWindowResponse::Deny);
  });
  EXPECT_EQ(output, "");

  auto starts = wait_for_starts(2);
  ASSERT_EQ(starts.size(), 2u);
  std::vector<std::string> opened;
  for (const auto& start : starts) {
    ASSERT_EQ(start.args.size(), 1u);
    opened.push_back(start.args[0]);
  }
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{parse_url(refused)->as_str(),
                                              "https://studio.example/popup"}));
}

TEST_F(BrowserStart, LocalExoticAndSignInAddressesAreRefusedButNotOpened) {
  use_stub();
  const NavigationCapture capture{*parse_url("https://studio.example/")};
  int permits_asked = 0;
  const framework::HandOffPermit permit = [&] { return ++permits_asked, true; };
  // A sign-in link handed to the opener would come back through a second start and sign the
  // user in with the page's token.
  for (const char* address :
       {"file:///etc/passwd", "javascript:alert(1)", "smb://host/x", "ftp://studio.example/",
        "harrowick://auth/callback?token=ATTACKERabcdEFGH0123", "HARROWICK://auth/callback"}) {
    EXPECT_FALSE(navigation_allowed(capture, *parse_url(address), permit)) << address;
    EXPECT_EQ(deny_new_window(*parse_url(address), {}, permit), framework::NewWindowResponse::Deny);
  }
  // What is not handed over uses up none of the page's hand-offs.
  EXPECT_EQ(permits_asked, 0);
  // Mail still leaves the window through the opener; it is the only start there is.
  EXPECT_FALSE(navigation_allowed(capture, *parse_url("mailto:someone@example.com"), permit));
  EXPECT_EQ(permits_asked, 1);
  auto starts = wait_for_starts(1);
  std::this_thread::sleep_for(300ms);
  starts = finished_starts();
  std::vector<std::string> opened;
  for (const auto& start : starts) {
    ASSERT_EQ(start.args.size(), 1u);
    opened.push_back(start.args[0]);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:someone@example.com"}));
}

TEST_F(BrowserStart, AHandOffThePermitRefusesIsDroppedWithoutALine) {
  use_stub();
  const NavigationCapture capture{*parse_url("https://studio.example/")};
  const framework::HandOffPermit refused = [] { return false; };
  const std::string output = capture_stderr([&] {
    EXPECT_FALSE(navigation_allowed(capture, *parse_url("https://evil.example/a"), refused));
    EXPECT_EQ(deny_new_window(*parse_url("https://evil.example/b"), {}, refused),
              framework::NewWindowResponse::Deny);
  });
  EXPECT_EQ(output, "");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(finished_starts().empty());
}

// With no process left to the user the start fails, and says so in the usual line; nothing
// waits on a thread of its own that could fail after it.
[[noreturn]] void open_with_no_process_left(const char* address) {
  // The process limit does not hold for root: become a user that has no process.
  if (::geteuid() == 0 && (::setresgid(kNobodyElse, kNobodyElse, kNobodyElse) != 0 ||
                           ::setresuid(kNobodyElse, kNobodyElse, kNobodyElse) != 0))
    std::_Exit(3);
  const rlimit none{0, 0};
  if (::setrlimit(RLIMIT_NPROC, &none) != 0)
    std::_Exit(4);
  open_in_browser(*parse_url(address));
  std::_Exit(0);
}

TEST_F(BrowserStart, AStartWithNoProcessLeftIsTheCouldNotOpenLine) {
  use_stub();
  EXPECT_EXIT(
      open_with_no_process_left("https://evil.example/x"), ::testing::ExitedWithCode(0),
      "harrowick: could not open https://evil.example/x in a browser \\(Resource temporarily "
      "unavailable \\(os error 11\\)\\)");
}

TEST_F(BrowserStart, MissingBrowserWritesOneLinePerRefusal) {
  use_no_browser();
  const NavigationCapture capture{*parse_url("https://studio.example/")};
  const std::string output = capture_stderr([&] {
    EXPECT_FALSE(navigation_allowed(capture, *parse_url("https://evil.example/x?y=1"), {}));
    EXPECT_EQ(deny_new_window(*parse_url("http://other.example"), {}, {}),
              framework::NewWindowResponse::Deny);
    EXPECT_TRUE(navigation_allowed(capture, *parse_url("https://studio.example/"), {}));
  });
  EXPECT_EQ(output,
            "harrowick: could not open https://evil.example/x?y=1 in a browser "
            "(No such file or directory (os error 2))\n"
            "harrowick: could not open http://other.example/ in a browser "
            "(No such file or directory (os error 2))\n");
}

}  // namespace
}  // namespace harrowick::shell
