#pragma once
// Path helpers shared by the front ends.
#include <string>
#include <string_view>

namespace sc {

// `path` made absolute against the current folder and normalised lexically ("." and ".."
// components resolved, doubled and trailing '/' dropped).
std::string MakeFullPath(std::string_view path);

}  // namespace sc
