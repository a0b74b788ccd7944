#pragma once

#include <string_view>

namespace harrowick::framework::gtk {

// The name of the message by which the UI process tells a page's web process to forget the
// answer it was given up front for the first window's first address: a later load has taken
// that load's place, and a request for the same address then belongs to the later one.
inline constexpr std::string_view kWithdrawFirstDecisionMessage =
    "harrowick-withdraw-first-decision";

}  // namespace harrowick::framework::gtk
