// How the host's events leave for the page.
#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessary::core {

// Objects keep their keys in insertion order: records reach the page with
// their keys in the documented order.
using Json = nlohmann::ordered_json;

// Delivers one host event to every page listener of the process. Must be
// callable from any thread (the watcher emits from its own thread).
using EmitFn = std::function<void(std::string_view event, Json payload)>;

inline constexpr std::string_view md_changed_event = "md-changed";
inline constexpr std::string_view md_moved_event = "md-moved";

}  // namespace tessary::core
