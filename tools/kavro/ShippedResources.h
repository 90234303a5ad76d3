#pragma once
#include <span>
#include <string_view>

namespace kavro::runner {

// A file the build ships in the resources folder: its path there ("zh-Hans.lproj/Localizable.strings")
// and, for a string table, every key it holds (the tests see that each key the code looks up is
// among them).
struct ShippedFile {
  std::string_view path;
  std::span<const std::string_view> keys;
};

// What the build shipped, by path; written at build time by tools/kavro/ListResources.cpp.
std::span<const ShippedFile> shippedResources();

}  // namespace kavro::runner
