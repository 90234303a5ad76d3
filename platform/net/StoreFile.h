#pragma once
// Internal to the credential and cookie stores: one entry a line of tab-separated fields, kept in a
// file under the library folder and saved through SavedFile.
#include <string>
#include <string_view>

namespace platform::storefile {

// Tabs, line ends and "%" are escaped so that one entry stays one line of tab-separated fields.
std::string escapeField(std::string_view s);

}  // namespace platform::storefile
