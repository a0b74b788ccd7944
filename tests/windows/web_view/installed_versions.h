#pragma once

// Runtime versions as a machine may report them, each with how it compares to the required
// version (kRequiredRuntimeVersion): -1 older, 0 the same, 1 newer.

namespace harrowick::framework::win32::test {

struct InstalledVersion {
  const wchar_t* text;
  int order;
};

inline constexpr InstalledVersion kInstalledVersions[] = {
    {L"120.0.2210.91", -1},
    {L"99.0.1150.55", -1},  // fewer digits, yet older: numbers, not
                            // texts, are compared
    {L"145.0.3800.46", -1},
    {L"145.0.3800.47", 0},
    {L"145.0.3800.100", 1},
    {L"146.0.3856.0 canary", 1},  // a channel's name follows the numbers
    {L"144.0.3719.115 beta", -1},
};

}  // namespace harrowick::framework::win32::test
