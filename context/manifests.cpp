#include "context/manifests.h"

#include <string>

namespace harrowick::context {

namespace {

// The "core" manifest's default set: the default sets of the framework's command groups, in
// the order the framework enables them (not key order).
constexpr std::string_view kCoreDefaultMembers[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

framework::PermissionGroup default_group(std::vector<std::string> members) {
  return {"default", "", std::move(members)};
}

void insert_pair(framework::PermissionManifest& manifest, std::string_view name,
                 std::string_view command) {
  std::string allow = permission_identifier("allow-", name);
  std::string deny = permission_identifier("deny-", name);
  framework::PermissionEntry allowing;
  allowing.identifier = allow;
  allowing.allowed_commands.emplace_back(command);
  framework::PermissionEntry denying;
  denying.identifier = deny;
  denying.denied_commands.emplace_back(command);
  manifest.entries.insert_or_assign(std::move(allow), std::move(allowing));
  manifest.entries.insert_or_assign(std::move(deny), std::move(denying));
}

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string identifier(prefix);
  for (char c : command)
    identifier.push_back(c == '_' ? '-' : c);
  return identifier;
}

framework::PermissionManifest build_manifest(const ManifestTable& table) {
  framework::PermissionManifest manifest;
  std::vector<std::string> members;
  members.reserve(table.default_set.size());
  for (std::string_view name : table.default_set) {
    members.push_back(permission_identifier("allow-", name));
  }
  manifest.default_set = default_group(std::move(members));
  for (std::string_view command : table.commands)
    insert_pair(manifest, command, command);
  for (const PermissionAlias& alias : table.aliases)
    insert_pair(manifest, alias.name, alias.command);
  return manifest;
}

framework::ManifestMap build_manifests() {
  framework::ManifestMap manifests;
  framework::PermissionManifest core;
  core.default_set = default_group(
      std::vector<std::string>(std::begin(kCoreDefaultMembers), std::end(kCoreDefaultMembers)));
  manifests.insert_or_assign("core", std::move(core));
  for (const ManifestTable& table : manifest_tables()) {
    manifests.insert_or_assign(std::string(table.key), build_manifest(table));
  }
  return manifests;
}

framework::AccessAuthority build_access_authority() {
  return framework::AccessAuthority(build_manifests(), framework::GrantTables{},
                                    /*app_command_check=*/false);
}

}  // namespace harrowick::context
