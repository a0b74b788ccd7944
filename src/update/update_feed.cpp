// Placeholder until the feed reader lands: every check offers nothing newer.
#include "src/update/update_feed.h"

namespace harrowick::update {

asio::awaitable<std::expected<std::optional<OfferedUpdate>, UpdateError>> check_for_update(
    const UpdaterInstance& updater) {
  (void)updater;
  co_return std::optional<OfferedUpdate>{};
}

}  // namespace harrowick::update
