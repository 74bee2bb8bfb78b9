#include <emscripten/emscripten.h>

#include <cstddef>

#include "platform/console_device.h"

// The page shows the characters as they come, in a monospace block: the
// console layer has already laid them out in 80 columns.
EM_JS(void, romsend_console_write, (const char* text, std::size_t size),
      { romsendWeb.print(UTF8ToString(text, size)); });

namespace romsend {

void StdoutConsole::write(std::string_view text) {
  // A page that has gone away takes nothing; the run is not told.
  if (broken_ || text.empty()) return;
  romsend_console_write(text.data(), text.size());
}

}  // namespace romsend
