#pragma once

// The access-control model: permission manifests, the resolved grant tables and the authority
// whose check decides each command request of a page.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

namespace harrowick::framework {

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::string> description;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_set;
  std::optional<nlohmann::json> global_scope_schema;
  std::map<std::string, PermissionEntry> entries;  // byte order
  std::map<std::string, PermissionGroup> further_sets;
};

// Where the requesting page comes from: one of the framework's own local addresses, or a
// remote page with its address.
struct RequestOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Remote;
  std::string url;  // the page's address, for a remote origin
};

struct ExecutionContext {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url_pattern;  // for a remote context: a wildcard pattern over the page address
};

struct CommandGrant {
  std::optional<std::uint64_t> scope_id;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  ExecutionContext context;
};

struct GrantTables {
  std::map<std::string, std::vector<CommandGrant>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>> denied_commands;
  std::map<std::uint64_t, nlohmann::json> command_scopes;
  std::map<std::string, nlohmann::json> global_scopes;
};

// A lock-guarded store of values keyed by type.
class StateStore;

class AccessAuthority {
 public:
  AccessAuthority(std::map<std::string, PermissionManifest> manifests, GrantTables grants);

  // The grants that apply to `command` from `origin` in the web view and window with these
  // labels, or nothing. A denial that matches the origin wins over every grant.
  std::optional<std::vector<CommandGrant>> resolve_access(std::string_view command,
                                                          const RequestOrigin& origin,
                                                          std::string_view webview_label,
                                                          std::string_view window_label) const;

  bool app_command_check() const { return app_command_check_; }
  const std::map<std::string, PermissionManifest>& manifests() const { return manifests_; }
  const GrantTables& grants() const { return grants_; }

 private:
  std::map<std::string, PermissionManifest> manifests_;
  GrantTables grants_;
  bool app_command_check_ = false;
};

}  // namespace harrowick::framework
