#pragma once
// The maker's home page, shown in the about box and in the title of every tile page.
namespace sliceva {
inline constexpr const char kHomePageUrl[] = "https://sliceva.example.org/";
}  // namespace sliceva
