// The verifier against signatures made by the real minisign tool at test time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/base64/base64.h"
#include "lib/minisign/linked_sodium.h"
#include "lib/minisign/minisign.h"
#include "lib/minisign/update_signature.h"

extern char** environ;

namespace harrowick {
namespace {

namespace fs = std::filesystem;
using Reason = MinisignError::Reason;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Runs minisign with the arguments (no shell), standard input and output on /dev/null.
int run_minisign(std::vector<std::string> args) {
  args.insert(args.begin(), "minisign");
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// Replaces the bytes of line `index` (0-based, without its line end) with `line`.
std::string with_line(std::string_view text, std::size_t index, std::string_view line) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i)
    start = text.find('\n', start) + 1;
  const std::size_t end = text.find('\n', start);
  return std::string(text.substr(0, start)) + std::string(line) +
         std::string(end == std::string_view::npos ? "" : text.substr(end));
}

std::string line_of(std::string_view text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i)
    start = text.find('\n', start) + 1;
  return std::string(text.substr(start, text.find('\n', start) - start));
}

// The line's base64 payload with its first two bytes (the algorithm) replaced.
std::string with_algorithm(std::string_view base64_line, std::string_view algorithm) {
  std::string bytes = base64_decode(base64_line).value();
  bytes.replace(0, 2, algorithm);
  return base64_encode(bytes);
}

class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir_template[] = "/tmp/harrowick-minisign-XXXXXX";
    dir_ = mkdtemp(dir_template);
    ASSERT_EQ(run_minisign({"-G", "-W", "-p", dir_ / "pk", "-s", dir_ / "sk"}), 0);
    ASSERT_EQ(run_minisign({"-G", "-W", "-p", dir_ / "other.pk", "-s", dir_ / "other.sk"}), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Signs `package` and returns the signature file's text. Prehashed unless `legacy`.
  static std::string sign(std::string_view package, std::string_view trusted_comment,
                          bool legacy = false, std::string_view key = "sk") {
    static int counter = 0;
    const fs::path file = dir_ / ("package" + std::to_string(++counter));
    write_file(file, package);
    std::vector<std::string> args = {"-S",
                                     "-s",
                                     dir_ / key,
                                     "-m",
                                     file,
                                     "-x",
                                     file.string() + ".sig",
                                     "-t",
                                     std::string(trusted_comment)};
    if (legacy)
      args.push_back("-l");
    EXPECT_EQ(run_minisign(args), 0);
    return read_file(file.string() + ".sig");
  }

  static std::string public_key(std::string_view name = "pk") { return read_file(dir_ / name); }

  static std::expected<void, UpdateSignatureError> check(std::string_view package,
                                                         std::string_view signature_text,
                                                         std::string_view offered = "0.2.0",
                                                         bool require = false,
                                                         std::string_view key_text = "") {
    const std::string key = key_text.empty() ? public_key() : std::string(key_text);
    return check_update_signature(linked_sodium(), bytes_of(package), base64_encode(signature_text),
                                  base64_encode(key), offered, require);
  }

  static std::expected<void, MinisignError> verify_texts(std::string_view key_text,
                                                         std::string_view signature_text,
                                                         std::string_view package) {
    auto key = parse_public_key(key_text);
    if (!key)
      return std::unexpected(key.error());
    auto signature = parse_signature(signature_text);
    if (!signature)
      return std::unexpected(signature.error());
    return verify(linked_sodium(), *key, *signature, bytes_of(package));
  }

  static inline fs::path dir_;
};

std::string outcome(const std::expected<void, MinisignError>& result) {
  return result ? "accepted" : result.error().text();
}

const std::string kFailed = "The signature verification failed";
const std::string kDifferentKey =
    "The signature was created with a different key than the one provided";

const std::string kPackage = "MZ\x90\x00 installer bytes \xFF\xFE" + std::string(5000, 'x');

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesFromTheTool) {
  for (bool legacy : {false, true}) {
    const std::string sig = sign(kPackage, "timestamp:1\tfile:x", legacy);
    const auto parsed = parse_signature(sig);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->prehashed, !legacy);
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1\tfile:x");
    EXPECT_TRUE(check(kPackage, sig).has_value()) << "legacy=" << legacy;
    // An empty package is signed and checked like any other.
    EXPECT_TRUE(check("", sign("", "t", legacy)).has_value()) << "legacy=" << legacy;
    // Windows line ends in both files read the same.
    EXPECT_TRUE(check(kPackage, crlf(sig), "0.2.0", false, crlf(public_key())).has_value());
  }
}

TEST_F(Minisign, RefusesChangedPackageOtherKeyAndEditedComment) {
  for (bool legacy : {false, true}) {
    const std::string sig = sign(kPackage, "version:0.2.0", legacy);
    std::string changed = kPackage;
    changed[4000] ^= 1;
    EXPECT_EQ(outcome(verify_texts(public_key(), sig, changed)), kFailed);
    EXPECT_EQ(outcome(verify_texts(public_key(), sig, kPackage.substr(1))), kFailed);

    const std::string other = sign(kPackage, "version:0.2.0", legacy, "other.sk");
    EXPECT_EQ(outcome(verify_texts(public_key(), other, kPackage)), kDifferentKey);
    // Another key's signature with our key identifier is well-formed but does not verify.
    std::string bytes = base64_decode(line_of(other, 1)).value();
    const std::string our_id = base64_decode(line_of(public_key(), 1)).value().substr(2, 8);
    bytes.replace(2, 8, our_id);
    EXPECT_EQ(
        outcome(verify_texts(public_key(), with_line(other, 1, base64_encode(bytes)), kPackage)),
        kFailed);

    // The version field edited after signing fails the global signature, never reaching the
    // version check.
    const std::string edited = with_line(sig, 2, "trusted comment: version:0.2.1");
    const auto refused = check(kPackage, edited, "0.2.1");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(update_signature_error_text(refused.error()), "The signature verification failed");
  }
}

TEST_F(Minisign, ReadsFilesInTheOrderOfChecks) {
  const std::string sig = sign(kPackage, "c");
  const std::string key = public_key();
  const std::string sig_line = line_of(sig, 1);
  const std::string global_line = line_of(sig, 3);
  const std::string bad_alg_sig = with_algorithm(sig_line, "EX");
  struct Case {
    const char* what;
    std::string text;
    bool is_signature;
    Reason reason;
  };
  const Case cases[] = {
      {"empty key", "", false, Reason::InvalidEncoding},
      {"key of one line", line_of(key, 0) + "\n", false, Reason::InvalidEncoding},
      {"key line only", line_of(key, 1), false, Reason::InvalidEncoding},
      {"key line too short", "c\n" + base64_encode(std::string(41, 'E')), false,
       Reason::InvalidEncoding},
      {"key line with blank", "c\n" + line_of(key, 1) + " ", false, Reason::InvalidEncoding},
      {"key of another algorithm", "c\n" + with_algorithm(line_of(key, 1), "Xd"), false,
       Reason::UnsupportedAlgorithm},
      {"key of another algorithm 2", "c\n" + with_algorithm(line_of(key, 1), "Ee"), false,
       Reason::UnsupportedAlgorithm},
      {"three lines", sig.substr(0, sig.find(global_line)), true, Reason::InvalidEncoding},
      {"no blank after colon", with_line(sig, 2, "trusted comment:c"), true,
       Reason::InvalidEncoding},
      {"upper-case prefix", with_line(sig, 2, "Trusted comment: c"), true, Reason::InvalidEncoding},
      {"short signature line", with_line(sig, 1, base64_encode(std::string(73, 'E'))), true,
       Reason::InvalidEncoding},
      {"short global line", with_line(sig, 3, base64_encode(std::string(63, 'E'))), true,
       Reason::InvalidEncoding},
      {"global line not base64", with_line(sig, 3, global_line + "!"), true,
       Reason::InvalidEncoding},
      {"unknown algorithm", with_line(sig, 1, bad_alg_sig), true, Reason::UnsupportedAlgorithm},
      {"unknown algorithm, no prefix",
       with_line(with_line(sig, 1, bad_alg_sig), 2, "trusted comment:c"), true,
       Reason::InvalidEncoding},
      {"unknown algorithm, bad global", with_line(with_line(sig, 1, bad_alg_sig), 3, "AAAA"), true,
       Reason::InvalidEncoding},
  };
  for (const auto& c : cases) {
    if (c.is_signature) {
      auto parsed = parse_signature(c.text);
      ASSERT_FALSE(parsed.has_value()) << c.what;
      EXPECT_EQ(parsed.error().reason, c.reason) << c.what;
    } else {
      auto parsed = parse_public_key(c.text);
      ASSERT_FALSE(parsed.has_value()) << c.what;
      EXPECT_EQ(parsed.error().reason, c.reason) << c.what;
    }
  }
  // Lines after those read are never looked at, and the untrusted comment is free text.
  EXPECT_TRUE(verify_texts(key + "garbage\n\xFF", with_line(sig, 0, "") + "more\n", kPackage));
  // A key with the prehashed algorithm name is read as well.
  EXPECT_TRUE(parse_public_key("c\n" + with_algorithm(line_of(key, 1), "ED")).has_value());
}

TEST_F(Minisign, RefusesPublicKeyTextsBeforeTheSignature) {
  const std::string sig = sign(kPackage, "c");
  const std::string not_utf8_key =
      base64_encode("untrusted comment: \xC3\x28\n" + line_of(public_key(), 1));
  struct Case {
    std::string key_base64, signature_base64, text;
  };
  const Case cases[] = {
      {"", base64_encode(sig), "Invalid encoding in minisign data"},
      {"not base64!", base64_encode(sig), "Invalid symbol 32, offset 3."},
      {not_utf8_key, "also not base64",
       "The signature " + not_utf8_key +
           " could not be decoded, please check if it is a valid base64 string. The signature must "
           "be the content of the `.sig` file that the packaging tool produced, given as a text."},
      {base64_encode(public_key()), base64_encode(sig).substr(1),
       "Invalid input length: " + std::to_string(base64_encode(sig).size() - 1)},
      {base64_encode(public_key()), base64_encode("\x80"),
       "The signature gA== could not be decoded, please check if it is a valid base64 string. "
       "The signature must be the content of the `.sig` file that the packaging tool produced, "
       "given as a text."},
      {base64_encode(public_key()), "", "Invalid encoding in minisign data"},
      {base64_encode(public_key(std::string_view("other.pk"))), base64_encode(sig),
       "The signature was created with a different key than the one provided"},
  };
  for (const auto& c : cases) {
    auto result = check_update_signature(linked_sodium(), bytes_of(kPackage), c.signature_base64,
                                         c.key_base64, "0.2.0", false);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(update_signature_error_text(result.error()), c.text);
  }
}

TEST_F(Minisign, BindsTheSignedVersionToTheOfferedOne) {
  struct Case {
    std::string comment, offered;
    bool require;
    std::string error;  // empty: accepted
  };
  const std::string mismatch_tail =
      ". The endpoint response may have been tampered with to force installing a different "
      "release.";
  const Case cases[] = {
      {"timestamp:1\tversion:0.2.0\tfile:x", "0.2.0", false, ""},
      {"version:v0.2.0", "0.2.0", false, ""},
      {"version:vv0.2.0", "0.2.0", false, ""},
      {"version:0.2.0", "v0.2.0", false, ""},
      {"version:0.2.0+1", "0.2.0", false,
       "The update was signed for version 0.2.0+1 but the update endpoint announced version "
       "0.2.0" +
           mismatch_tail},
      {"version:0.2.1", "0.2.0", false,
       "The update was signed for version 0.2.1 but the update endpoint announced version "
       "0.2.0" +
           mismatch_tail},
      {"version:", "0.2.0", false,
       "The update was signed for version  but the update endpoint announced version 0.2.0" +
           mismatch_tail},
      {"version:0.2.0\tversion:0.3.0", "0.2.0", false, ""},
      {"version:0.3.0\tversion:0.2.0", "0.2.0", false,
       "The update was signed for version 0.3.0 but the update endpoint announced version "
       "0.2.0" +
           mismatch_tail},
      {"version:nightly", "nightly", false, ""},  // not semver: equal texts match
      {"version:vnightly", "nightly", false,
       "The update was signed for version vnightly but the update endpoint announced version "
       "nightly" +
           mismatch_tail},
      {"Version:0.3.0", "0.2.0", false, ""},  // not a version field
      {"Version:0.3.0", "0.2.0", true,
       "The update signature does not specify the version it was signed for, which "
       "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`."},
      {"timestamp:1 version:0.3.0", "0.2.0", false, ""},  // fields split at tabs only
      {"version:0.2.0", "0.2.0", true, ""},
  };
  for (const auto& c : cases) {
    const auto result = check(kPackage, sign(kPackage, c.comment), c.offered, c.require);
    EXPECT_EQ(result ? std::string() : update_signature_error_text(result.error()), c.error)
        << c.comment;
  }
}

}  // namespace
}  // namespace harrowick
