// The web-platform-tests URL data (a copy lives in tests/data/url with its licence).

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include <unicode/uchar.h>

#include "lib/url/url.h"

namespace harrowick {
namespace {

using nlohmann::json;

std::string data_path(const std::string& name) {
  return std::string(HARROWICK_SOURCE_DIR) + "/tests/data/url/" + name;
}

bool is_surrogate_escape(const std::string& text, std::size_t i, char lo, char hi) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u' || (text[i + 2] | 0x20) != 'd')
    return false;
  const char third = static_cast<char>(text[i + 3] | 0x20);
  return third >= lo && third <= hi;
}

// JSON text may escape lone UTF-16 surrogates, which have no UTF-8 form. They become U+FFFD,
// as JavaScript's conversion of a string to scalar values does.
std::string replace_lone_surrogates(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    if (is_surrogate_escape(text, i, '8', 'b')) {
      if (is_surrogate_escape(text, i + 6, 'c', 'f')) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    if (is_surrogate_escape(text, i, 'c', 'f')) {
      out += "\\uFFFD";
      i += 6;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

json load(const std::string& name) {
  std::ifstream in(data_path(name), std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << data_path(name);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return json::parse(replace_lone_surrogates(buffer.str()));
}

std::string describe(const json& test) {
  return test.dump(-1, ' ', false);
}

TEST(UrlWpt, EveryUrlTestDataCasePasses) {
  const json cases = load("urltestdata.json");
  int run = 0;
  for (const auto& test : cases) {
    if (test.is_string())
      continue;
    ++run;
    const std::string input = test["input"];
    std::optional<std::expected<Url, UrlError>> base;
    if (!test["base"].is_null())
      base = parse_url(test["base"].get<std::string>());
    const bool base_failed = base && !base->has_value();
    std::expected<Url, UrlError> url = std::unexpected(UrlError::RelativeUrlWithoutBase);
    if (!base_failed)
      url = parse_url(input, base ? &**base : nullptr);
    if (test.value("failure", false)) {
      EXPECT_TRUE(base_failed || !url.has_value()) << describe(test) << " gave " << url->as_str();
      continue;
    }
    ASSERT_FALSE(base_failed) << describe(test);
    if (!url) {
      ADD_FAILURE() << describe(test) << " failed: " << url_error_message(url.error());
      continue;
    }
    EXPECT_EQ(url->as_str(), test["href"]) << describe(test);
    EXPECT_EQ(url->protocol(), test["protocol"]) << describe(test);
    EXPECT_EQ(url->username(), test["username"].get<std::string>()) << describe(test);
    EXPECT_EQ(url->password().value_or(""), test["password"].get<std::string>()) << describe(test);
    EXPECT_EQ(url->api_host(), test["host"]) << describe(test);
    EXPECT_EQ(url->hostname(), test["hostname"]) << describe(test);
    EXPECT_EQ(url->api_port(), test["port"]) << describe(test);
    EXPECT_EQ(url->pathname(), test["pathname"]) << describe(test);
    EXPECT_EQ(url->search(), test["search"]) << describe(test);
    EXPECT_EQ(url->hash(), test["hash"]) << describe(test);
    if (test.contains("origin")) {
      EXPECT_EQ(url->origin().ascii_serialization(), test["origin"]) << describe(test);
    }
    if (test.contains("searchParams")) {
      EXPECT_EQ(form_urlencoded_serialize(form_urlencoded_parse(url->query().value_or(""))),
                test["searchParams"])
          << describe(test);
    }
    // The serialization is a fixed point of the parser.
    const auto again = parse_url(url->as_str());
    ASSERT_TRUE(again.has_value()) << describe(test);
    EXPECT_EQ(again->as_str(), url->as_str()) << describe(test);
  }
  EXPECT_GT(run, 800);
}

// Runs the host cases of a ToASCII file through "https://" host "/x" and returns the inputs
// that gave another result than the expected one.
std::set<std::string> failing_host_cases(const std::string& file, bool escape_delimiters,
                                         int& run) {
  std::set<std::string> failing;
  for (const auto& test : load(file)) {
    if (test.is_string())
      continue;
    const std::string input = test["input"];
    if (input.empty())
      continue;
    std::string host;
    for (char c : input) {
      switch (escape_delimiters ? c : '\0') {
        case ':':
          host += "%3A";
          break;
        case '/':
          host += "%2F";
          break;
        case '?':
          host += "%3F";
          break;
        case '#':
          host += "%23";
          break;
        case '\\':
          host += "%5C";
          break;
        default:
          host.push_back(c);
      }
    }
    ++run;
    const auto url = parse_url("https://" + host + "/x");
    bool ok;
    if (test["output"].is_null()) {
      ok = !url.has_value();
    } else {
      const std::string expected = test["output"];
      ok = url.has_value() && url->api_host() == expected && url->hostname() == expected &&
           url->pathname() == "/x" && url->as_str() == "https://" + expected + "/x";
    }
    if (!ok)
      failing.insert(input);
  }
  return failing;
}

// Code points whose UTS 46 status changed after Unicode 15.0, the version of the system's ICU
// tables: Georgian capitals, capital sharp s, turned capitals and U+04C0 became mapped; Hangul
// fillers and other default ignorables became ignored; five CJK compatibility ideographs got
// corrected mappings. Code points that ICU does not know at all (assigned later) count too.
bool changed_after_unicode_15(char32_t cp) {
  if ((cp >= 0x10A0 && cp <= 0x10C5) || cp == 0x10C7 || cp == 0x10CD)
    return true;
  if ((cp >= 0x206A && cp <= 0x206F) || (cp >= 0x1D173 && cp <= 0x1D17A))
    return true;
  switch (cp) {
    case 0x04C0:
    case 0x1E9E:
    case 0x2132:
    case 0x2183:
    case 0x115F:
    case 0x1160:
    case 0x17B4:
    case 0x17B5:
    case 0x180E:
    case 0x3164:
    case 0xFFA0:
    case 0x2F868:
    case 0x2F874:
    case 0x2F91F:
    case 0x2F95F:
    case 0x2F9BF:
      return true;
    default:
      return u_charType(static_cast<UChar32>(cp)) == U_UNASSIGNED;
  }
}

bool depends_on_newer_unicode(const std::string& utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (changed_after_unicode_15(cp))
      return true;
    i += length;
  }
  return false;
}

// Every case passes except those whose input has a code point of newer Unicode tables.
void expect_host_cases(const std::string& file, bool escape_delimiters) {
  int run = 0;
  const auto failing = failing_host_cases(file, escape_delimiters, run);
  int newer_unicode = 0;
  for (const auto& input : failing) {
    if (depends_on_newer_unicode(input))
      ++newer_unicode;
    else
      ADD_FAILURE() << file << " case fails: " << json(input).dump();
  }
  std::cout << file << ": " << run - static_cast<int>(failing.size()) << " of " << run << " pass; "
            << newer_unicode << " fail for want of newer Unicode tables in ICU " << U_ICU_VERSION
            << "\n";
}

TEST(UrlWpt, ToAsciiCases) {
  expect_host_cases("toascii.json", false);
}

TEST(UrlWpt, IdnaTestV2Cases) {
  expect_host_cases("IdnaTestV2.json", true);
}

}  // namespace
}  // namespace harrowick
