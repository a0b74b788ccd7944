// The studio and start addresses: which input wins, and the silent fall-backs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/shell/addresses.h"

namespace harrowick::shell {
namespace {

constexpr std::string_view kDefault = "https://studio.example/";

TEST(Addresses, InputsAndTheirFallBacks) {
  struct Case {
    const char* name;
    platform::EnvValue variable;
    std::vector<std::string> args;
    std::string studio;
    std::string start;
  };
  const std::string kStudio(kDefault);
  const Case table[] = {
      {"unset, no arguments", platform::EnvAbsent{}, {}, kStudio, kStudio},
      {"not Unicode", platform::EnvNotUnicode{}, {"prog"}, kStudio, kStudio},
      {"empty", std::string(), {"prog"}, kStudio, kStudio},
      {"not a URL", std::string("studio please"), {"prog"}, kStudio, kStudio},
      {"relative", std::string("/studio/"), {"prog"}, kStudio, kStudio},
      {"spaces around, another scheme and port",
       std::string("  http://127.0.0.1:8080/s  "),
       {"prog"},
       "http://127.0.0.1:8080/s",
       "http://127.0.0.1:8080/s"},
      {"argument 1 of the origin",
       platform::EnvAbsent{},
       {"prog", "https://studio.example/a/b?c=d#e"},
       kStudio,
       "https://studio.example/a/b?c=d#e"},
      {"argument 1 in other case",
       platform::EnvAbsent{},
       {"prog", "HTTPS://Studio.EXAMPLE/x"},
       kStudio,
       "https://studio.example/x"},
      {"argument 1 with the default port",
       platform::EnvAbsent{},
       {"prog", "https://studio.example:443/x"},
       kStudio,
       "https://studio.example/x"},
      {"argument 1 on another port",
       platform::EnvAbsent{},
       {"prog", "https://studio.example:8443/x"},
       kStudio,
       kStudio},
      {"argument 1 over http",
       platform::EnvAbsent{},
       {"prog", "http://studio.example/x"},
       kStudio,
       kStudio},
      {"argument 1 a sign-in link",
       platform::EnvAbsent{},
       {"prog", "harrowick://auth/callback?token=abcdefghijklmnop"},
       kStudio,
       kStudio},
      {"argument 1 not a URL", platform::EnvAbsent{}, {"prog", "x y"}, kStudio, kStudio},
      {"only argument 1 counts",
       platform::EnvAbsent{},
       {"prog", "https://other.example/", "https://studio.example/y"},
       kStudio,
       kStudio},
  };
  for (const Case& row : table) {
    auto studio = resolve_studio_address(row.variable, kDefault);
    ASSERT_TRUE(studio) << row.name;
    EXPECT_EQ(studio->as_str(), row.studio) << row.name;
    EXPECT_EQ(resolve_start_address(*studio, framework::CommandLine(row.args)).as_str(), row.start)
        << row.name;
  }
}

TEST(Addresses, ABrokenDefaultIsTheOnlyError) {
  EXPECT_TRUE(resolve_studio_address(std::string("https://ok.example/"), "no default"));
  auto studio = resolve_studio_address(platform::EnvAbsent{}, "no default");
  ASSERT_FALSE(studio);
  EXPECT_EQ(studio.error(), parse_url("no default").error());
}

}  // namespace
}  // namespace harrowick::shell
