#pragma once

// The bounds that keep an update server, however it behaves, from ending the program or
// holding the update task: the shipped values of the update requests, in one place. The client
// takes them as settings, so that tests can use seconds instead of minutes.

#include <chrono>
#include <cstdint>

namespace harrowick::update {

// A connection (name resolution, TCP, a proxy's tunnel, the TLS handshake) that is not set up
// within this ends the request. A system that answers at all answers well within it.
inline constexpr std::chrono::milliseconds kConnectLimit{30'000};

// A request that receives fewer than kStallMinBytes over kStallTime, once connected, has
// stalled and ends. The amount is far below any real connection (a kilobyte a minute), so a
// slow transfer that makes progress is never cut, while a server that sends nothing, or a
// byte now and then, cannot keep the cycle waiting. There is no bound on the whole request.
inline constexpr std::chrono::milliseconds kStallTime{60'000};
inline constexpr std::uint64_t kStallMinBytes = 1024;

// Largest package the updater receives. The program's packages are tens of MiB; this leaves
// them room to grow several times over while the download's peak memory stays bounded on a
// small machine (the package is held whole in memory for its signature check).
inline constexpr std::uint64_t kPackageCeiling = 256ull * 1024 * 1024;

// Largest feed body: a feed document is a few kilobytes.
inline constexpr std::uint64_t kFeedCeiling = 8ull * 1024 * 1024;

// The limits of one client.
struct TransferLimits {
  std::chrono::milliseconds connect = kConnectLimit;
  std::chrono::milliseconds stall_time = kStallTime;
  std::uint64_t stall_min_bytes = kStallMinBytes;
  // A body longer than this is refused: by its Content-Length before it is read, or as it
  // passes the limit.
  std::uint64_t body_ceiling = kPackageCeiling;
};

}  // namespace harrowick::update
