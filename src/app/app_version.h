// Product constants shown in the window.
#pragma once

inline constexpr char PRODUCT_NAME[] = "Vantoline Studio";
inline constexpr char PRODUCT_TAGLINE[] = "Local Etsy & Wall Art Ratio Packager for Windows";
inline constexpr char VERSION[] = "0.9.0";
