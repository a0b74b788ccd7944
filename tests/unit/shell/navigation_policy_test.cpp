#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/internal_scheme.h"
#include "src/shell/navigation_policy.h"
#include "src/shell/sign_in.h"

namespace harrowick::shell {
namespace {

constexpr std::string_view kCheckout = "checkout.pay.example";

struct Case {
  std::string address;
  bool stays;
};

// Expected answers are worked out from the URL Standard's parsing and origin rules.
void expect_decisions(std::string_view studio_text, const std::vector<Case>& cases) {
  const auto studio = parse_url(studio_text);
  ASSERT_TRUE(studio.has_value()) << studio_text;
  for (const auto& c : cases) {
    const auto address = parse_url(c.address);
    ASSERT_TRUE(address.has_value()) << c.address;
    EXPECT_EQ(navigation_stays_in_window(*studio, *address, kCheckout), c.stays)
        << "studio " << studio_text << ", address " << c.address;
  }
}

TEST(NavigationPolicy, StudioOriginByDomain) {
  expect_decisions(
      "https://studio.example/",
      {
          {"https://studio.example/", true},
          {"https://studio.example/deep/path?q=1#f", true},
          {"HTTPS://STUDIO.EXAMPLE/x", true},
          {"https://studio.example:443/x", true},     // default port written out
          {"https://user:pw@studio.example/", true},  // user information is no part of origin
          {"https://stu\tdio.exa\nmple/", true},      // tab and newline are removed
          {"https://%73tudio.example/", true},        // host escapes decode
          {"https://studio%2Eexample/", true},
          {"https://\xEF\xBD\x93tudio.example/", true},      // fullwidth s maps to s
          {"https://studio.example\\.evil.example/", true},  // backslash ends the host
          {"https://studio.example/v1/auth/callback?token=abcdEFGH0123-_xy", true},
          {"https://studio.example./", false},  // trailing dot is another host
          {"https://studio.example:8443/", false},
          {"https://studio.example:80/", false},
          {"http://studio.example/", false},
          {"http://studio.example:443/", false},
          {"https://www.studio.example/", false},
          {"https://studio.example.evil.example/", false},
          {"https://evilstudio.example/", false},
          {"https://studio.examplex/", false},
          {"https://studio.example@evil.example/", false},    // the studio is only user information
          {"https://evil.example\\@studio.example/", false},  // backslash ends the host first
          {"https://stud\xD1\x96o.example/", false},          // Cyrillic i: punycode, another host
          {"https://xn--stdio-lva.example/", false},          // punycode of a look-alike
          {"https://st\xC3\xBC"
           "dio.example/",
           false},
          {"https://studio.example\n.evil.example/", false},
      });
}

TEST(NavigationPolicy, StudioOriginByIpAddress) {
  expect_decisions("http://127.0.0.1:8080/",
                   {
                       {"http://127.0.0.1:8080/a", true},
                       {"http://2130706433:8080/", true},  // one number
                       {"http://0x7f.1:8080/", true},      // hexadecimal, short form
                       {"http://0177.0.0.1:8080/", true},  // octal
                       {"http://127.1:8080/", true},
                       {"http://%31%32%37.0.0.1:8080/", true},
                       {"http://127.0.0.1:8081/", false},
                       {"http://127.0.0.1/", false},
                       {"http://127.0.0.2:8080/", false},
                       {"http://localhost:8080/", false},
                       {"http://[::1]:8080/", false},
                       {"http://[::ffff:127.0.0.1]:8080/", false},
                       {"https://127.0.0.1:8080/", false},
                   });
  expect_decisions("http://[::1]:9000/", {
                                             {"http://[0:0::1]:9000/", true},
                                             {"http://[0:0:0:0:0:0:0:1]:9000/x", true},
                                             {"http://127.0.0.1:9000/", false},
                                         });
}

TEST(NavigationPolicy, CheckoutHostOnAnySchemeAndPortButExactHost) {
  expect_decisions("https://studio.example/",
                   {
                       {"https://checkout.pay.example/session/1?x=y#z", true},
                       {"http://checkout.pay.example/", true},
                       {"https://checkout.pay.example:8443/", true},
                       {"https://user@checkout.pay.example/", true},
                       {"https://CHECKOUT.Pay.Example/", true},
                       {"https://sub.checkout.pay.example/", false},
                       {"https://checkout.pay.example.evil.example/", false},
                       {"https://xcheckout.pay.example/", false},
                       {"https://checkout.pay.examplex/", false},
                       {"https://checkout.pay.example./", false},
                       {"https://checkout.pay.example@evil.example/", false},
                       {"wss://checkout.pay.example/", false},
                       {"ftp://checkout.pay.example/", false},
                   });
}

TEST(NavigationPolicy, SchemeTable) {
  const std::string internal = std::string(framework::kInternalScheme) + "://localhost/index.html";
  expect_decisions("https://studio.example/",
                   {
                       {internal, true},
                       {"about:blank", true},
                       {"ABOUT:blank", true},
                       {"about:srcdoc", true},
                       {"data:text/html,<p>hi</p>", true},
                       {"javascript:alert(1)", false},
                       {"file:///etc/passwd", false},
                       {"ftp://studio.example/", false},
                       {"ws://studio.example/", false},
                       {"wss://studio.example/", false},
                       {"mailto:someone@studio.example", false},
                       {"harrowick://auth/callback?token=abcdEFGH0123-_xy", false},
                       {"aboutx:blank", false},
                       {"datax:text/plain,x", false},
                       {"httpx://studio.example/", false},
                   });
}

// A blob is judged by the origin that made it, which its inner address names: a frame of
// another origin must not fill the window with a blob of its own.
TEST(NavigationPolicy, BlobStaysOnlyForTheStudioOrTheCheckoutHost) {
  expect_decisions("https://studio.example/",
                   {
                       {"blob:https://studio.example/0b0a8e1c", true},
                       {"blob:https://studio.example:443/0b0a8e1c#part", true},
                       {"BLOB:HTTPS://STUDIO.EXAMPLE/0b0a8e1c", true},
                       {"blob:https://checkout.pay.example/0b0a8e1c", true},
                       {"blob:https://evil.example/0b0a8e1c", false},
                       {"blob:http://studio.example/0b0a8e1c", false},
                       {"blob:https://sub.studio.example/0b0a8e1c", false},
                       {"blob:null/0b0a8e1c", false},
                       {"blob:0b0a8e1c", false},
                       {"blob:about:blank", false},
                       {"blob:data:text/html,x", false},
                       {"blob:blob:https://studio.example/0b0a8e1c", false},
                   });
}

TEST(NavigationPolicy, OpaqueStudioOriginKeepsOnlyCheckoutAndInternalSchemes) {
  for (const char* studio : {"custom://studio.example/", "harrowick://auth/", "data:,x"}) {
    expect_decisions(studio, {
                                 {"https://studio.example/", false},
                                 {"custom://studio.example/", false},
                                 {"https://checkout.pay.example/", true},
                                 {"about:blank", true},
                             });
  }
}

// Where a download that no click started comes from: the studio's origin and the checkout
// host are asked about, as for navigations; the schemes that always stay in the window say
// nothing of a frame's origin (a data: download has none) and are not.
TEST(NavigationPolicy, UnclickedDownloadAsksOnlyForTheStudioOrTheCheckoutHost) {
  const auto studio = parse_url("https://studio.example/app/");
  const std::string internal = std::string(framework::kInternalScheme) + "://localhost/index.html";
  const std::vector<Case> cases = {
      {"https://studio.example/files/report.pdf", true},
      {"https://studio.example/", true},
      {"blob:https://studio.example/0b0a8e1c", true},
      {"https://checkout.pay.example/receipt", true},
      {"blob:https://checkout.pay.example/0b0a8e1c", true},
      {"https://evil.example/", false},
      {"blob:https://evil.example/0b0a8e1c", false},
      {"http://studio.example/", false},
      {"https://studio.example:8443/", false},
      {"blob:null/0b0a8e1c", false},
      {"data:text/x-sh,echo", false},
      {"about:blank", false},
      {internal, false},
      {"file:///home/user/a.sh", false},
  };
  for (const auto& c : cases) {
    const auto source = parse_url(c.address);
    ASSERT_TRUE(source.has_value()) << c.address;
    EXPECT_EQ(unclicked_download_may_ask(*studio, *source, kCheckout), c.stays) << c.address;
  }
}

TEST(NavigationPolicy, CallbackAddressOfASignInLinkStaysInTheWindow) {
  for (const char* studio : {"https://studio.example/app?x#y", "http://127.0.0.1:8080/"}) {
    const auto studio_url = parse_url(studio);
    const auto link = parse_url("harrowick://auth/callback?token=abcdEFGH0123-_xy");
    const auto target = sign_in_target(*link, *studio_url);
    ASSERT_TRUE(target.has_value());
    EXPECT_TRUE(navigation_stays_in_window(*studio_url, *target, kCheckout)) << studio;
  }
}

}  // namespace
}  // namespace harrowick::shell
