#pragma once

// Minisign public-key files, signature files and verification (Ed25519 through libsodium's
// functions, which the caller hands over).
// Both the legacy "Ed" signatures (over the data) and the prehashed "ED" signatures (over the
// data's BLAKE2b-512 digest) are verified; the trusted comment is always checked under the
// global signature.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "lib/minisign/sodium_functions.h"

namespace harrowick {

struct MinisignError {
  enum class Reason {
    InvalidEncoding,       // the file is not a well-formed minisign file
    UnsupportedAlgorithm,  // well-formed, but an algorithm this verifier does not know
    DifferentKey,          // the signature's key identifier is not the public key's
    VerificationFailed,    // the signature or the global signature does not verify
  };
  Reason reason;

  friend bool operator==(const MinisignError&, const MinisignError&) = default;

  std::string text() const;
};

struct MinisignPublicKey {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"; false for the legacy "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the third line after its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// Lines end at a line feed, with a carriage return before it dropped. The first line (the
// untrusted comment) is not examined; lines after the second are not read.
std::expected<MinisignPublicKey, MinisignError> parse_public_key(std::string_view text);

// Checks run in this order: four lines, a signature line of 74 bytes and a global-signature
// line of 64 bytes in base64, the "trusted comment: " prefix, and only then the algorithm.
std::expected<MinisignSignature, MinisignError> parse_signature(std::string_view text);

// Compares the key identifiers before any cryptography, then verifies the signature over the
// data (or its digest, computed over the data in place) and the global signature over the
// signature bytes followed by the trusted comment, with `sodium`'s functions.
std::expected<void, MinisignError> verify(const SodiumFunctions& sodium,
                                          const MinisignPublicKey& public_key,
                                          const MinisignSignature& signature,
                                          std::span<const std::uint8_t> data);

}  // namespace harrowick
