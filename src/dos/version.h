#pragma once
// The system's version, set once in CMakeLists.txt (the project's VERSION).

#include <string_view>

namespace pelna {

/// The version as the banner, the report's sender and --version show it.
inline constexpr std::string_view kVersion = PELNA_VERSION;

}  // namespace pelna
