// The web-process extension. It answers one question that the UI process cannot: does a
// request belong to the main frame's navigation, or to a frame inside the page or a
// resource? For the main frame's document requests (the first one, every later one, and
// each server redirect of them) it asks the UI process over the navigation channel and
// holds the request until the answer comes; a refused request is turned, before it is sent,
// into one for the framework's refusal address, which fails as a cancelled load: nothing
// reaches the refused address, nothing is sent twice, and the page stays. Everything else passes
// untouched.
//
// The page's address changes when the main frame starts a provisional load and when that
// load is redirected, and only then. So a request for the page's current address, or a
// redirect away from it, is the main frame's navigation.
//
// The UI process decides the first page's first address before it starts the web process and
// hands the answer over with the channel's name and token: that request, which every start
// waits for, needs no round trip. Only that one request, and only when its address is the one
// decided; every other navigation (its redirects included) asks. When the UI process starts
// another load before that request was seen, it withdraws the answer first (a message that
// reaches the page before the new load does): the new load's request, for the same address
// maybe, is then asked about like any other.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include <webkit2/webkit-web-extension.h>

#include "framework/gtk/first_decision.h"
#include "framework/gtk/refused_navigation.h"

namespace {

struct ChannelConfig {
  std::string socket_name;
  std::string token;
  int fd = -1;
  // The answer given up front for the first page's first request, until that request is seen.
  bool first_decision_pending = false;
  std::string first_address;
  bool first_allowed = false;
};

ChannelConfig& channel() {
  static ChannelConfig config;
  return config;
}

// The UI process may be busy (a dialog, a slow start); a minute without an answer means it is
// gone, and the request is cancelled.
constexpr int kAnswerTimeoutMs = 60000;

std::string_view without_fragment(std::string_view address) {
  return address.substr(0, address.find('#'));
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool connect_channel() {
  auto& config = channel();
  if (config.fd >= 0)
    return true;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (config.socket_name.size() + 1 > sizeof address.sun_path) {
    ::close(fd);
    return false;
  }
  // Abstract name: a leading zero byte, then the name without a terminator.
  std::memcpy(address.sun_path + 1, config.socket_name.data(), config.socket_name.size());
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + config.socket_name.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      !write_all(fd, config.token + "\n")) {
    ::close(fd);
    return false;
  }
  config.fd = fd;
  return true;
}

void drop_channel() {
  auto& config = channel();
  if (config.fd >= 0)
    ::close(config.fd);
  config.fd = -1;
}

// True when the UI process lets the navigation go on. Any failure of the channel cancels it.
bool ask_ui(guint64 page_id, std::string_view address) {
  if (!connect_channel())
    return false;
  const int fd = channel().fd;
  if (!write_all(fd, std::to_string(page_id) + " " + std::string(address) + "\n")) {
    drop_channel();
    return false;
  }
  char answer[2];
  std::size_t got = 0;
  while (got < 2) {
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, kAnswerTimeoutMs);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0) {
      drop_channel();
      return false;
    }
    const ssize_t n = ::recv(fd, answer + got, 2 - got, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      drop_channel();
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return answer[0] == '1' && answer[1] == '\n';
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected_response, gpointer) {
  const char* page_uri = webkit_web_page_get_uri(page);
  const char* request_uri = webkit_uri_request_get_uri(request);
  if (!page_uri || !request_uri)
    return FALSE;
  const char* from =
      redirected_response ? webkit_uri_response_get_uri(redirected_response) : request_uri;
  if (!from || without_fragment(from) != without_fragment(page_uri))
    return FALSE;
  auto& config = channel();
  const bool decided_up_front =
      config.first_decision_pending && !redirected_response && config.first_address == request_uri;
  config.first_decision_pending = false;
  const bool allowed =
      decided_up_front ? config.first_allowed : ask_ui(webkit_web_page_get_id(page), request_uri);
  if (!allowed)
    webkit_uri_request_set_uri(
        request, std::string(harrowick::framework::gtk::kRefusedNavigationAddress).c_str());
  return FALSE;
}

gboolean on_user_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (webkit_user_message_get_name(message) !=
      harrowick::framework::gtk::kWithdrawFirstDecisionMessage)
    return FALSE;
  channel().first_decision_pending = false;
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  const gchar* name = nullptr;
  const gchar* token = nullptr;
  const gchar* first_address = nullptr;
  gboolean first_allowed = FALSE;
  auto* data = const_cast<GVariant*>(user_data);
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE("(sssb)"))) {
    g_variant_get(data, "(&s&s&sb)", &name, &token, &first_address, &first_allowed);
    auto& config = channel();
    config.socket_name = name;
    config.token = token;
    // An empty address: nothing was decided up front.
    config.first_decision_pending = *first_address != '\0';
    config.first_address = first_address;
    config.first_allowed = first_allowed;
  }
  // Without a channel every main-frame navigation is cancelled: the policy cannot be asked.
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
