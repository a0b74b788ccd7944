#pragma once

// The store of pages the program carries inside itself. The tables are program constants; the
// store object is only a descriptor of them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "framework/context.h"

namespace harrowick::context {

struct AssetEntry {
  std::string_view path;
  std::span<const std::uint8_t> stored;  // a Brotli stream of the asset's bytes
};

struct CspHashRef {
  std::string_view kind;
  std::string_view hash;
};

struct PageCspHashes {
  std::string_view path;
  std::span<const CspHashRef> hashes;
};

// The descriptor the main routine fills from program constants.
struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const CspHashRef> global_csp_hashes;
  std::span<const PageCspHashes> page_csp_hashes;
};

class StaticAssetStore final : public framework::EmbeddedAssets {
 public:
  explicit StaticAssetStore(AssetTable table) : table_(table) {}

  // The asset at exactly `path` (same length, same bytes), decompressed afresh on every call;
  // nothing for an unknown path or a stream that is corrupt or ends early.
  std::optional<std::vector<std::uint8_t>> asset_get(std::string_view path) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> asset_entries()
      const override;
  // Every global hash, then those listed for `path`.
  std::vector<framework::CspHash> asset_csp_hashes(std::string_view path) const override;

 private:
  AssetTable table_;
};

// The program's own table: "/index.html", the start page, compressed by the build.
AssetTable program_asset_table();

}  // namespace harrowick::context
