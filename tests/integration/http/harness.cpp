#include "harness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace harrowick::testing {
namespace {

std::string lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string support_script(const std::string& name) {
  return std::string(HARROWICK_SOURCE_DIR) + "/tests/support/" + name;
}

std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool port_accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  out_ = pipe_fds[0];
  if (rc != 0)
    throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_ >= 0)
    ::close(out_);
}

std::string ChildProcess::read_line() {
  std::string line;
  char c;
  while (::read(out_, &c, 1) == 1 && c != '\n')
    line += c;
  return line;
}

const TestCertificates& test_certificates() {
  static const TestCertificates certificates = [] {
    static ScratchDir folder;
    std::string command = "python3 '" + support_script("make_test_certificates.py") + "' '" +
                          folder.path().string() + "'";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("cannot make the test certificates");
    return TestCertificates{folder.path()};
  }();
  return certificates;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (lower(key) == lower(name))
      return value;
  return std::nullopt;
}

std::size_t RecordedRequest::count(const std::string& name) const {
  std::size_t n = 0;
  for (const auto& entry : headers)
    n += lower(entry.first) == lower(name) ? 1 : 0;
  return n;
}

ScriptedServer::ScriptedServer(std::optional<std::string> tls_stem) : tls_(tls_stem.has_value()) {
  route("/__none__", {{"status", 404}});
  std::vector<std::string> argv{"python3",  support_script("scripted_http_server.py"),
                                "--routes", (dir_.path() / "routes.json").string(),
                                "--log",    (dir_.path() / "requests.log").string()};
  if (tls_stem) {
    const auto& certs = test_certificates();
    argv.insert(argv.end(), {"--cert", certs.cert(*tls_stem), "--key", certs.key(*tls_stem)});
  }
  process_.emplace(argv);
  std::string line = process_->read_line();
  if (!line.starts_with("PORT "))
    throw std::runtime_error("the test server did not start");
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

std::string ScriptedServer::origin() const {
  return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

void ScriptedServer::route(const std::string& target, nlohmann::json answer) {
  routes_[target] = std::move(answer);
  const auto path = dir_.path() / "routes.json";
  const auto partial = dir_.path() / "routes.json.new";
  std::ofstream(partial) << routes_.dump();
  std::filesystem::rename(partial, path);
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
  std::vector<RecordedRequest> out;
  std::ifstream log(dir_.path() / "requests.log");
  std::string line;
  while (std::getline(log, line)) {
    auto entry = nlohmann::json::parse(line);
    RecordedRequest request;
    request.line = entry["line"];
    for (const auto& header : entry["headers"])
      request.headers.emplace_back(header[0], header[1]);
    out.push_back(std::move(request));
  }
  return out;
}

TinyProxy::TinyProxy(std::optional<std::pair<std::string, std::string>> credentials) {
  port_ = free_port();
  const auto config = dir_.path() / "tinyproxy.conf";
  {
    std::ofstream out(config);
    out << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\n"
        << "MaxClients 20\nLogLevel Info\nLogFile \"" << (dir_.path() / "tinyproxy.log").string()
        << "\"\n";
    if (credentials)
      out << "BasicAuth " << credentials->first << " " << credentials->second << "\n";
  }
  process_.emplace(std::vector<std::string>{"tinyproxy", "-d", "-c", config.string()});
  for (int i = 0; i < 200 && !port_accepts(port_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string TinyProxy::log() const {
  std::ifstream in(dir_.path() / "tinyproxy.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str()))
    old_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace harrowick::testing
