#pragma once
// Line events (the agent's stream-json output, "chat-event-{id}") as binary frames. Each of a long
// turn's thousands of lines repeats the whole reply so far, up to hundreds of kilobytes. As a text frame
// every one becomes a string in the page's script heap twice (the frame, then the parsed `line`), and at
// that size the collector frees each on the page's main thread; the page only needs the last line of
// each animation frame. As a binary frame the line stays bytes outside the script heap until the page
// decodes the one it uses. Clients that did not ask for binary frames get the JSON event as before.
// See docs/ipc.md.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "types/json.hpp"

namespace talven {

// First byte of a binary frame carrying a line event; then the name's length (one byte), the name, the
// length of the header (two bytes, big-endian), the header (the payload without `line`, as JSON), and
// the line's UTF-8 bytes to the end of the frame.
inline constexpr std::uint8_t kLineFrameKind = 2;

// Whether events of this name carry a long `line` that binary clients take as a line frame.
[[nodiscard]] bool is_line_event(std::string_view name);

// The line frame of an event, or null when its payload has no text member `line`, or the name or the
// header does not fit its length field (the JSON event then serves every client).
[[nodiscard]] std::shared_ptr<const std::string> line_event_frame(std::string_view name, const Json& payload);

}  // namespace talven
