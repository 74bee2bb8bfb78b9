#include <emscripten/emscripten.h>

#include <cstddef>

#include "platform/console_device.h"

// The page shows the characters as they come, in a monospace block: the
// console layer has already laid them out in 80 columns.
EM_JS(void, romsend_console_write, (const char* text, std::size_t size),
      { romsendWeb.print(UTF8ToString(text, size)); });

namespace romsend {

// Both streams are the page's one block: where --json sends results to the
// one, the transcript to the other, the page shows them together.
StdoutConsole::StdoutConsole(StandardStream stream) : stream_(stream) {}

void StdoutConsole::write(std::string_view text) {
  // A page that has gone away takes nothing; the run is not told.
  static_cast<void>(stream_);
  if (broken_ || text.empty()) return;
  romsend_console_write(text.data(), text.size());
}

}  // namespace romsend
