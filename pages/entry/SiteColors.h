#pragma once

/// Colours the pages name without giving a code, in shades that read well on the white pages.
namespace site_colors {

/// "red": 6.5:1 on white (the pure red reaches only 4.0:1).
inline constexpr const char* kRed = "#C00000";

}  // namespace site_colors
