// download-package URL
//
// Receives the package at URL into memory exactly as the updater does (one client, the body
// read chunk by chunk into one growing buffer) and prints its size and the time taken. Exit
// code 0 on success, 1 when the reception fails (the error's text on standard error), 2 on a
// usage error. Plain HTTP addresses are allowed, as with "dangerousInsecureTransportProtocol". For
// benchmarks: its peak RSS beside the package size shows that the package is held once.

#include <chrono>
#include <cstdio>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "src/update/install/download.h"

int main(int argc, char** argv) {
  using namespace harrowick;
  if (argc != 2) {
    std::fprintf(stderr, "usage: download-package URL\n");
    return 2;
  }
  auto address = parse_url(argv[1]);
  if (!address) {
    std::fprintf(stderr, "%s\n", std::string(url_error_message(address.error())).c_str());
    return 2;
  }
  // Benchmarks serve the package over plain HTTP on 127.0.0.1, which only the insecure
  // transport setting allows.
  update::PackageRequest request{
      .address = *address, .requests = {}, .transport = {.allow_plain_http = true}};

  asio::thread_pool pool(2);
  std::optional<std::expected<update::ByteBuffer, update::UpdateError>> result;
  const auto start = std::chrono::steady_clock::now();
  auto task = [&]() -> asio::awaitable<void> {
    result.emplace(co_await update::download_package(request));
  };
  asio::co_spawn(pool, task(), asio::use_future).get();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  pool.join();
  if (!*result) {
    std::fprintf(stderr, "%s\n", update::update_error_text(result->error()).c_str());
    return 1;
  }
  std::printf("bytes %zu ms %.1f\n", (*result)->size(),
              std::chrono::duration<double, std::milli>(elapsed).count());
  return 0;
}
