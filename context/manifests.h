#pragma once

// The permission manifests of the framework's command groups and of the facilities, and the
// access authority built from them with empty grant tables: the page is granted nothing.

#include <span>
#include <string_view>

#include "framework/access_control.h"

namespace harrowick::context {

// A permission pair that names another command than its own name says.
struct PermissionAlias {
  std::string_view name;  // the permission name after "allow-"/"deny-", in command spelling
  std::string_view command;
};

// One manifest in compact form. Every command gets "allow-<name>" and "deny-<name>", <name>
// being the command with each "_" written as "-"; aliases add pairs for another command.
struct ManifestTable {
  std::string_view key;
  std::span<const std::string_view> commands;
  std::span<const PermissionAlias> aliases;
  // Members of the default set, in their own order, as command-spelled permission names.
  std::span<const std::string_view> default_set;
};

// The twelve manifest tables of the command groups and facilities, in key order.
std::span<const ManifestTable> manifest_tables();

// "allow-" or "deny-" and the command name with every "_" written as "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

framework::PermissionManifest build_manifest(const ManifestTable& table);
// "core" and the twelve manifests of the tables.
framework::ManifestMap build_manifests();
// The manifests with the four empty grant tables and the application-command check off.
framework::AccessAuthority build_access_authority();

}  // namespace harrowick::context
