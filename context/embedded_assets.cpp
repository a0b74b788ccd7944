#include "context/embedded_assets.h"

#include <algorithm>
#include <array>

#include "context/brotli_decode.h"
#include "context/embedded_data.h"

namespace harrowick::context {

std::optional<std::vector<std::uint8_t>> StaticAssetStore::asset_get(std::string_view path) const {
  auto entry = std::ranges::find(table_.entries, path, &AssetEntry::path);
  if (entry == table_.entries.end())
    return std::nullopt;
  return brotli_decompress(entry->stored);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
StaticAssetStore::asset_entries() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> entries;
  entries.reserve(table_.entries.size());
  for (const AssetEntry& entry : table_.entries)
    entries.emplace_back(entry.path, entry.stored);
  return entries;
}

std::vector<framework::CspHash> StaticAssetStore::asset_csp_hashes(std::string_view path) const {
  std::vector<framework::CspHash> hashes;
  auto add = [&hashes](const CspHashRef& hash) {
    hashes.push_back({std::string(hash.kind), std::string(hash.hash)});
  };
  std::ranges::for_each(table_.global_csp_hashes, add);
  auto page = std::ranges::find(table_.page_csp_hashes, path, &PageCspHashes::path);
  if (page != table_.page_csp_hashes.end())
    std::ranges::for_each(page->hashes, add);
  return hashes;
}

AssetTable program_asset_table() {
  // Built on first use: the stream's size is a constant of another translation unit.
  static const std::array<AssetEntry, 1> entries{{{"/index.html", start_page_stream()}}};
  return AssetTable{entries, {}, {}};
}

}  // namespace harrowick::context
