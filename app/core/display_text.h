#pragma once
// Texts of the engine (entry names in their stored Windows-1252 form, or paths as the file
// system gives them) made fit for display.
#include <string>
#include <string_view>

namespace sc::app {

// UTF-8 as it is; anything else read as a stored entry name (Windows-1252).
[[nodiscard]] std::string DisplayText(std::string_view text);

}  // namespace sc::app
