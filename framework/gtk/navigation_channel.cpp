#include "framework/gtk/navigation_channel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <list>

#include <gio/gio.h>

namespace harrowick::framework::gtk {
namespace {

// A request line is one address; anything longer than this is no navigation we answer.
constexpr std::size_t kMaxLine = 64 * 1024 * 1024;

}  // namespace

struct NavigationChannel::Impl {
  struct Client {
    Impl* owner = nullptr;
    GSocket* socket = nullptr;
    GSource* source = nullptr;
    std::string buffer;
    bool authenticated = false;
  };

  Decide decide;
  std::string token;
  GSocket* listener = nullptr;
  GSource* listen_source = nullptr;
  std::list<Client> clients;

  ~Impl() {
    for (auto& client : clients)
      close_client(client, false);
    if (listen_source) {
      g_source_destroy(listen_source);
      g_source_unref(listen_source);
    }
    if (listener)
      g_object_unref(listener);
  }

  void close_client(Client& client, bool erase) {
    if (client.source) {
      g_source_destroy(client.source);
      g_source_unref(client.source);
      client.source = nullptr;
    }
    if (client.socket) {
      g_socket_close(client.socket, nullptr);
      g_object_unref(client.socket);
      client.socket = nullptr;
    }
    if (erase) {
      clients.remove_if([&](const Client& c) { return &c == &client; });
    }
  }

  static gboolean on_accept(GSocket* socket, GIOCondition, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GSocket* peer = g_socket_accept(socket, nullptr, nullptr);
    if (!peer)
      return G_SOURCE_CONTINUE;
    GCredentials* credentials = g_socket_get_credentials(peer, nullptr);
    const bool same_user =
        credentials && g_credentials_get_unix_user(credentials, nullptr) == ::getuid();
    if (credentials)
      g_object_unref(credentials);
    if (!same_user) {
      g_socket_close(peer, nullptr);
      g_object_unref(peer);
      return G_SOURCE_CONTINUE;
    }
    g_socket_set_blocking(peer, FALSE);
    auto& client = self->clients.emplace_back();
    client.owner = self;
    client.socket = peer;
    client.source =
        g_socket_create_source(peer, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(client.source, G_SOURCE_FUNC(+[](GSocket*, GIOCondition, gpointer c) {
                            auto* client = static_cast<Client*>(c);
                            return client->owner->on_readable(*client);
                          }),
                          &client, nullptr);
    g_source_attach(client.source, nullptr);
    return G_SOURCE_CONTINUE;
  }

  gboolean on_readable(Client& client) {
    char chunk[4096];
    for (;;) {
      GError* error = nullptr;
      const gssize got = g_socket_receive(client.socket, chunk, sizeof chunk, nullptr, &error);
      if (got < 0) {
        const bool would_block = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        g_error_free(error);
        if (would_block)
          break;
        close_client(client, true);
        return G_SOURCE_REMOVE;
      }
      if (got == 0) {
        close_client(client, true);
        return G_SOURCE_REMOVE;
      }
      client.buffer.append(chunk, static_cast<std::size_t>(got));
      if (client.buffer.size() > kMaxLine) {
        close_client(client, true);
        return G_SOURCE_REMOVE;
      }
    }
    std::size_t newline;
    while ((newline = client.buffer.find('\n')) != std::string::npos) {
      std::string line = client.buffer.substr(0, newline);
      client.buffer.erase(0, newline + 1);
      if (!client.authenticated) {
        if (line != token) {
          close_client(client, true);
          return G_SOURCE_REMOVE;
        }
        client.authenticated = true;
        continue;
      }
      bool allowed = false;
      const auto space = line.find(' ');
      if (space != std::string::npos) {
        const auto page_id = std::strtoull(line.substr(0, space).c_str(), nullptr, 10);
        allowed = decide(page_id, std::string_view(line).substr(space + 1));
      }
      // The client waits for each answer before it sends the next line, so a short write of
      // two bytes does not happen in practice; a failed one closes the channel.
      const char* answer = allowed ? "1\n" : "0\n";
      g_socket_set_blocking(client.socket, TRUE);
      const gssize sent = g_socket_send(client.socket, answer, 2, nullptr, nullptr);
      g_socket_set_blocking(client.socket, FALSE);
      if (sent != 2) {
        close_client(client, true);
        return G_SOURCE_REMOVE;
      }
    }
    return G_SOURCE_CONTINUE;
  }
};

std::unique_ptr<NavigationChannel> NavigationChannel::start(Decide decide, std::string token,
                                                            std::string_view unique,
                                                            std::string& error) {
  std::unique_ptr<NavigationChannel> channel(new NavigationChannel());
  channel->impl_ = std::make_unique<Impl>();
  channel->token_ = std::move(token);
  channel->name_ = "harrowick-navigation-" + std::to_string(::getpid()) + "-" + std::string(unique);
  channel->impl_->decide = std::move(decide);
  channel->impl_->token = channel->token_;

  GError* gerror = nullptr;
  GSocketAddress* address = g_unix_socket_address_new_with_type(channel->name_.c_str(), -1,
                                                                G_UNIX_SOCKET_ADDRESS_ABSTRACT);
  GSocket* socket =
      g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &gerror);
  if (!socket || !g_socket_bind(socket, address, FALSE, &gerror) ||
      !g_socket_listen(socket, &gerror)) {
    error = gerror ? gerror->message : "cannot listen";
    if (gerror)
      g_error_free(gerror);
    if (socket)
      g_object_unref(socket);
    g_object_unref(address);
    return nullptr;
  }
  g_object_unref(address);
  g_socket_set_blocking(socket, FALSE);
  channel->impl_->listener = socket;
  channel->impl_->listen_source = g_socket_create_source(socket, G_IO_IN, nullptr);
  g_source_set_callback(channel->impl_->listen_source, G_SOURCE_FUNC(Impl::on_accept),
                        channel->impl_.get(), nullptr);
  g_source_attach(channel->impl_->listen_source, nullptr);
  return channel;
}

NavigationChannel::~NavigationChannel() = default;

}  // namespace harrowick::framework::gtk
