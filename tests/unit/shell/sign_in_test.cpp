#include <gtest/gtest.h>

#include <string>

#include "src/shell/sign_in.h"

namespace harrowick::shell {
namespace {

const std::string kToken16 = "abcdEFGH0123-_xy";
const std::string kToken128 = std::string(64, 'a') + std::string(63, 'Z') + "9";
const std::string kStudio = "https://studio.example/";

Url must_parse(std::string_view text) {
  auto url = parse_url(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url ? *url : *parse_url("about:blank");
}

// The answer for `link` against `studio`: the callback text, or "" for nothing.
std::string target_text(std::string_view link, std::string_view studio = kStudio) {
  auto parsed = parse_url(link);
  if (!parsed)
    return "<link does not parse>";
  auto target = sign_in_target(*parsed, must_parse(studio));
  return target ? target->as_str() : "";
}

struct Case {
  const char* what;
  std::string link;
  std::string expected;  // "" = no sign-in link
};

TEST(SignInTarget, AcceptsExactlyTheSignInLinks) {
  const std::string cb = "https://studio.example/v1/auth/callback?token=";
  const Case cases[] = {
      {"plain link", "harrowick://auth/callback?token=" + kToken16, cb + kToken16},
      {"128 bytes", "harrowick://auth/callback?token=" + kToken128, cb + kToken128},
      {"scheme in capitals is lowered by the parser", "HARROWICK://auth/callback?token=" + kToken16,
       cb + kToken16},
      {"other pairs first", "harrowick://auth/callback?a=1&b&token=" + kToken16, cb + kToken16},
      {"empty pieces skipped", "harrowick://auth/callback?&&token=" + kToken16 + "&&",
       cb + kToken16},
      {"later pairs ignored, even a second token",
       "harrowick://auth/callback?token=" + kToken16 + "&token=x&c=d", cb + kToken16},
      {"name written with escapes", "harrowick://auth/callback?%74ok%65n=" + kToken16,
       cb + kToken16},
      {"escaped letters and hyphen decode into the token",
       "harrowick://auth/callback?token=%41bcdEFGH0123%2D_xy", cb + "AbcdEFGH0123-_xy"},
      {"port and user information are not looked at",
       "harrowick://user:pw@auth:8080/callback?token=" + kToken16, cb + kToken16},
      {"fragment ignored", "harrowick://auth/callback?token=" + kToken16 + "#frag", cb + kToken16},
      {"dot segments resolved", "harrowick://auth/x/../callback?token=" + kToken16, cb + kToken16},
      {"escaped dot segment resolved", "harrowick://auth/%2e/callback?token=" + kToken16,
       cb + kToken16},
      {"tab and newline removed by the parser", "harrowick://au\tth/call\nback?token=" + kToken16,
       cb + kToken16},
      {"leading and trailing spaces stripped",
       "  harrowick://auth/callback?token=" + kToken16 + " ", cb + kToken16},
  };
  for (const auto& c : cases)
    EXPECT_EQ(target_text(c.link), c.expected) << c.what << ": " << c.link;
}

TEST(SignInTarget, RefusesEverythingElse) {
  const Case cases[] = {
      {"other scheme", "https://auth/callback?token=" + kToken16, ""},
      {"scheme with a suffix", "harrowicks://auth/callback?token=" + kToken16, ""},
      {"no host (opaque path)", "harrowick:auth/callback?token=" + kToken16, ""},
      {"empty host", "harrowick:///callback?token=" + kToken16, ""},
      {"host in capitals is kept as written", "harrowick://AUTH/callback?token=" + kToken16, ""},
      {"host with a percent escape is kept as written",
       "harrowick://%61uth/callback?token=" + kToken16, ""},
      {"host with a trailing dot", "harrowick://auth./callback?token=" + kToken16, ""},
      {"other host", "harrowick://evil/callback?token=" + kToken16, ""},
      {"trailing slash on the path", "harrowick://auth/callback/?token=" + kToken16, ""},
      {"path in capitals", "harrowick://auth/Callback?token=" + kToken16, ""},
      {"no path", "harrowick://auth?token=" + kToken16, ""},
      {"no query", "harrowick://auth/callback", ""},
      {"empty query", "harrowick://auth/callback?", ""},
      {"token only in the fragment", "harrowick://auth/callback?x=1#token=" + kToken16, ""},
      {"no token pair", "harrowick://auth/callback?tok=" + kToken16, ""},
      {"name in capitals", "harrowick://auth/callback?TOKEN=" + kToken16, ""},
      {"first token pair decides (too short)",
       "harrowick://auth/callback?token=short&token=" + kToken16, ""},
      {"bare token piece has an empty value", "harrowick://auth/callback?token&token=" + kToken16,
       ""},
      {"15 bytes", "harrowick://auth/callback?token=" + kToken16.substr(1), ""},
      {"129 bytes", "harrowick://auth/callback?token=" + kToken128 + "a", ""},
      {"far too long", "harrowick://auth/callback?token=" + std::string(100000, 'a'), ""},
      {"plus decodes to a space", "harrowick://auth/callback?token=abcdEFGH0123+_xy", ""},
      {"dot", "harrowick://auth/callback?token=abcdEFGH0123._xy", ""},
      {"equals sign inside the value", "harrowick://auth/callback?token=abcdEFGH=0123-_xy", ""},
      {"escaped NUL", "harrowick://auth/callback?token=abcdEFGH0123%00_xy", ""},
      {"escaped slash", "harrowick://auth/callback?token=abcdEFGH0123%2F_xy", ""},
      {"non-ASCII letter", "harrowick://auth/callback?token=abcdEFGH0123\xC3\xA9_xy", ""},
      {"escaped non-ASCII letter", "harrowick://auth/callback?token=abcdEFGH0123%C3%A9xy", ""},
      {"invalid UTF-8 byte", "harrowick://auth/callback?token=abcdEFGH0123%FF_xyz", ""},
      {"fullwidth letters are not ASCII", "harrowick://auth/callback?token=\xEF\xBD\x81" + kToken16,
       ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(target_text(c.link), c.expected) << c.what << ": " << c.link;
}

TEST(SignInTarget, BuildsOnTheStudioAddress) {
  const std::string link = "harrowick://auth/callback?token=" + kToken16;
  struct StudioCase {
    std::string studio, expected;
  };
  const StudioCase cases[] = {
      {"https://studio.example/app/page?q=1#frag",
       "https://studio.example/v1/auth/callback?token=" + kToken16},
      {"https://studio.example:8443",
       "https://studio.example:8443/v1/auth/callback?token=" + kToken16},
      {"https://studio.example:443/", "https://studio.example/v1/auth/callback?token=" + kToken16},
      {"https://u:p@studio.example/x",
       "https://u:p@studio.example/v1/auth/callback?token=" + kToken16},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1/auth/callback?token=" + kToken16},
      {"custom://host/a/b?c", "custom://host/v1/auth/callback?token=" + kToken16},
      // An opaque path cannot serve as a base.
      {"mailto:studio@example.com", ""},
      {"data:text/html,hi", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(target_text(link, c.studio), c.expected) << c.studio;
}

TEST(AppendTokenPair, AppendsOneFormEncodedPair) {
  struct AppendCase {
    std::string url, value, expected;
  };
  const AppendCase cases[] = {
      {"https://s.example/p", "abc", "https://s.example/p?token=abc"},
      {"https://s.example/p?a=b", "abc", "https://s.example/p?a=b&token=abc"},
      {"https://s.example/p", "a b*-._~&=+\xC3\xA9",
       "https://s.example/p?token=a+b*-._%7E%26%3D%2B%C3%A9"},
  };
  for (const auto& c : cases) {
    Url url = must_parse(c.url);
    {
      QueryPairsAppender query = url.query_pairs_mut();
      append_token_pair(query, c.value).finish();
    }
    EXPECT_EQ(url.as_str(), c.expected);
  }
}

}  // namespace
}  // namespace harrowick::shell
