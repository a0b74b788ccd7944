#pragma once

// The error value of the update flow: one kind with its payload. The step that fails makes
// it, the steps above pass it up unchanged, and the update task renders it once into its
// error line.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "lib/base64/base64.h"
#include "lib/minisign/minisign.h"
#include "lib/minisign/signed_version.h"
#include "lib/minisign/update_signature.h"
#include "lib/url/url.h"
#include "platform/os_error.h"
#include "src/update/http/status.h"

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

// The zip archive reader's message.
struct ArchiveFailure {
  std::string message;
  const std::string& text() const { return message; }
  friend bool operator==(const ArchiveFailure&, const ArchiveFailure&) = default;
};

class UpdateError {
 public:
  // std::string: the target key (PlatformMissing) or the message (DownloadFailed). The vector:
  // the target keys tried, in order. The signature check's causes are its library's values.
  using Payload =
      std::variant<std::monostate, platform::OsError, UrlError, HttpError, JsonReaderError,
                   MinisignError, Base64Error, SignatureNotText, SignedVersionMismatch,
                   SignedVersionMissing, ArchiveFailure, std::string, std::vector<std::string>>;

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
  static UpdateError base64_invalid(Base64Error error) {
    return {UpdateErrorKind::Base64Invalid, std::move(error)};
  }
  // Carries the whole base64 text that failed, never shortened.
  static UpdateError signature_not_text(SignatureNotText error) {
    return {UpdateErrorKind::SignatureNotText, std::move(error)};
  }
  static UpdateError signature_invalid(MinisignError error) {
    return {UpdateErrorKind::SignatureInvalid, error};
  }
  static UpdateError signed_version_mismatch(SignedVersionMismatch versions) {
    return {UpdateErrorKind::SignedVersionMismatch, std::move(versions)};
  }
  static UpdateError signed_version_missing() {
    return {UpdateErrorKind::SignedVersionMissing, SignedVersionMissing{}};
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

// A programming error inside the update task (a state looked up before it was registered, a
// failed write of the error line). It ends the task alone: update_task catches it at its
// boundary, reports it on standard error, and no further cycle runs. It never leaves the
// update module.
class UpdateTaskPanic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace harrowick::update
