#pragma once

namespace platform {
// The one place that knows how this platform separates folders in a path.
inline constexpr char kPathSeparator = '/';
} // namespace platform
