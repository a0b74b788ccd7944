#pragma once

// The error value of the update flow: one kind with its payload. The step that fails makes
// it, the steps above pass it up unchanged, and the update task renders it once into its
// error line.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "lib/url/url.h"
#include "platform/os_error.h"
#include "src/update/http_error.h"

namespace harrowick::update {

enum class UpdateErrorKind {
  NoEndpoints,
  IoFailure,
  NoExtractPath,
  BadAddress,
  HttpFailure,
  ReleaseJson,
  NoRelease,
  PlatformMissing,
  FallbackPlatformsMissing,
  DownloadFailed,
  Base64Invalid,
  SignatureNotText,
  SignatureInvalid,
  SignedVersionMismatch,
  SignedVersionMissing,
  InvalidPackageFormat,
  ArchiveInvalid,
  InstallerNotInArchive,
  InsecureEndpoint,
};

// An error of the JSON reader. A value read from an already parsed document has no position
// (line 0), and then the text is the message alone.
struct JsonReaderError {
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  std::string text() const;
  friend bool operator==(const JsonReaderError&, const JsonReaderError&) = default;
};

// Why the minisign verifier refused a key, a signature or a package: one of its fixed texts.
struct MinisignFailure {
  std::string message;

  static MinisignFailure invalid_encoding() { return {"Invalid encoding in minisign data"}; }
  static MinisignFailure unsupported_algorithm() {
    return {"This signature algorithm is not supported by this implementation"};
  }
  static MinisignFailure different_key() {
    return {"The signature was created with a different key than the one provided"};
  }
  static MinisignFailure verification_failed() { return {"The signature verification failed"}; }

  const std::string& text() const { return message; }
  friend bool operator==(const MinisignFailure&, const MinisignFailure&) = default;
};

// The base64 decoder's message ("Invalid symbol 33, offset 4." and the like).
struct Base64Failure {
  std::string message;
  const std::string& text() const { return message; }
  friend bool operator==(const Base64Failure&, const Base64Failure&) = default;
};

// The zip archive reader's message.
struct ArchiveFailure {
  std::string message;
  const std::string& text() const { return message; }
  friend bool operator==(const ArchiveFailure&, const ArchiveFailure&) = default;
};

// The version that the signature's trusted comment names, and the one the feed announced.
struct SignedVersions {
  std::string signed_version;
  std::string announced_version;
  friend bool operator==(const SignedVersions&, const SignedVersions&) = default;
};

class UpdateError {
 public:
  // std::string: the target key (PlatformMissing), the message (DownloadFailed) or the base64
  // text that failed (SignatureNotText). The vector: the target keys tried, in order.
  using Payload = std::variant<std::monostate, platform::OsError, UrlError, HttpError,
                               JsonReaderError, MinisignFailure, Base64Failure, ArchiveFailure,
                               std::string, std::vector<std::string>, SignedVersions>;

  static UpdateError no_endpoints() { return {UpdateErrorKind::NoEndpoints, {}}; }
  static UpdateError io_failure(platform::OsError error) {
    return {UpdateErrorKind::IoFailure, std::move(error)};
  }
  static UpdateError no_extract_path() { return {UpdateErrorKind::NoExtractPath, {}}; }
  static UpdateError bad_address(UrlError error) { return {UpdateErrorKind::BadAddress, error}; }
  static UpdateError http_failure(HttpError error) {
    return {UpdateErrorKind::HttpFailure, std::move(error)};
  }
  static UpdateError release_json(JsonReaderError error) {
    return {UpdateErrorKind::ReleaseJson, std::move(error)};
  }
  static UpdateError no_release() { return {UpdateErrorKind::NoRelease, {}}; }
  static UpdateError platform_missing(std::string target) {
    return {UpdateErrorKind::PlatformMissing, std::move(target)};
  }
  static UpdateError fallback_platforms_missing(std::vector<std::string> targets) {
    return {UpdateErrorKind::FallbackPlatformsMissing, std::move(targets)};
  }
  // `message` is the whole message, e.g. "Download request failed with status: 404 Not Found".
  static UpdateError download_failed(std::string message) {
    return {UpdateErrorKind::DownloadFailed, std::move(message)};
  }
  static UpdateError base64_invalid(Base64Failure error) {
    return {UpdateErrorKind::Base64Invalid, std::move(error)};
  }
  // `base64_text` is the whole text that failed, never shortened.
  static UpdateError signature_not_text(std::string base64_text) {
    return {UpdateErrorKind::SignatureNotText, std::move(base64_text)};
  }
  static UpdateError signature_invalid(MinisignFailure error) {
    return {UpdateErrorKind::SignatureInvalid, std::move(error)};
  }
  static UpdateError signed_version_mismatch(std::string signed_version,
                                             std::string announced_version) {
    return {UpdateErrorKind::SignedVersionMismatch,
            SignedVersions{std::move(signed_version), std::move(announced_version)}};
  }
  static UpdateError signed_version_missing() {
    return {UpdateErrorKind::SignedVersionMissing, {}};
  }
  static UpdateError invalid_package_format() {
    return {UpdateErrorKind::InvalidPackageFormat, {}};
  }
  static UpdateError archive_invalid(ArchiveFailure error) {
    return {UpdateErrorKind::ArchiveInvalid, std::move(error)};
  }
  static UpdateError installer_not_in_archive() {
    return {UpdateErrorKind::InstallerNotInArchive, {}};
  }
  static UpdateError insecure_endpoint() { return {UpdateErrorKind::InsecureEndpoint, {}}; }

  UpdateErrorKind kind() const { return kind_; }
  const Payload& payload() const { return payload_; }

  friend bool operator==(const UpdateError&, const UpdateError&) = default;

 private:
  UpdateError(UpdateErrorKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  UpdateErrorKind kind_;
  Payload payload_;
};

// Appends the error's text to `sink`: no prefix, no line break, no trailing blank. A kind with
// a nested cause writes the cause's own text and nothing around it.
void format_update_error(const UpdateError& error, std::string& sink);

// The error's text as a new string.
std::string update_error_text(const UpdateError& error);

}  // namespace harrowick::update
