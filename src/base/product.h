// Product constants shared by every face of the program.
#pragma once

#include <string>
#include <string_view>

namespace dh::product {

inline constexpr std::string_view name = "dirhound";
inline constexpr std::string_view version = "1.2.0";
inline constexpr std::string_view description = "Fast parallel file search (CLI + GUI)";
inline constexpr std::string_view copyright = "(c) 2026 Velmora";
inline constexpr std::string_view url = "https://velmora.dev/dirhound";

// "dirhound 1.2.0 - (c) 2026 Velmora (https://velmora.dev/dirhound)"
std::string versionLine();

}  // namespace dh::product
