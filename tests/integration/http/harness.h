#pragma once

// Real servers for the HTTP tests: the scripted Python server (plain or TLS) and tinyproxy,
// each started on a free port of 127.0.0.1 and stopped when the object goes.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "tests/support/scratch_dir.h"

namespace harrowick::testing {

// A child process with its standard output on a pipe; ended with SIGTERM and reaped.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // One line of its standard output, without the line feed; empty at the end.
  std::string read_line();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// The certificates of one test run (a CA made now, and certificates for the servers).
struct TestCertificates {
  std::filesystem::path folder;
  std::string ca() const { return (folder / "ca.pem").string(); }
  std::string cert(const std::string& stem) const { return (folder / (stem + ".pem")).string(); }
  std::string key(const std::string& stem) const { return (folder / (stem + ".key")).string(); }
};
// Made once per test program.
const TestCertificates& test_certificates();

struct RecordedRequest {
  std::string line;                                          // "GET /x HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // as they arrived
  // The value of the header `name` (any case), if the request had it.
  std::optional<std::string> header(const std::string& name) const;
  // How many times the header `name` (any case) came.
  std::size_t count(const std::string& name) const;
};

class ScriptedServer {
 public:
  // `tls_stem`: the certificate to serve ("localhost", "wronghost", "selfsigned"), or none for
  // plain HTTP.
  explicit ScriptedServer(std::optional<std::string> tls_stem = std::nullopt);

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" or "https://localhost:<port>".
  std::string origin() const;
  // Answers `target` (a path, or a path with its query) with `answer` (see the server script).
  void route(const std::string& target, nlohmann::json answer);
  std::vector<RecordedRequest> requests() const;

 private:
  ScratchDir dir_;
  nlohmann::json routes_ = nlohmann::json::object();
  bool tls_ = false;
  std::uint16_t port_ = 0;
  std::optional<ChildProcess> process_;
};

// tinyproxy on a free port; with `user` and `password`, it asks for Basic credentials.
class TinyProxy {
 public:
  explicit TinyProxy(std::optional<std::pair<std::string, std::string>> credentials = {});
  std::uint16_t port() const { return port_; }
  std::string log() const;

 private:
  ScratchDir dir_;
  std::uint16_t port_ = 0;
  std::optional<ChildProcess> process_;
};

// Sets an environment variable for the life of the object (and restores it).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Runs a coroutine to its end on a small thread pool and gives its result.
template <typename T>
T run_task(asio::awaitable<T> task) {
  asio::thread_pool pool(2);
  std::optional<T> result;
  auto body = [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(task)); };
  asio::co_spawn(pool, body(), asio::use_future).get();
  pool.join();
  return std::move(*result);
}

}  // namespace harrowick::testing
