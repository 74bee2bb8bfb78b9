#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/console_device.h"
#include "platform/windows/wide_text.h"

namespace romsend {

namespace {

// Written in pieces of at most this many units: the console of Windows 7
// refuses a write larger than its 64 KB buffer.
constexpr std::size_t writePiece = 8192;

DWORD handleOf(StandardStream stream) {
  return stream == StandardStream::error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
}

// A console of Windows 10 and later moves its cursor on the VT100 sequences
// once asked to; the console of Windows 7 cannot, nor can a pipe.
bool takesCursorMovements(StandardStream stream) {
  const HANDLE out = GetStdHandle(handleOf(stream));
  DWORD mode = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

StdoutConsole::StdoutConsole(StandardStream stream)
    : stream_(stream), terminal_(takesCursorMovements(stream)) {}

void StdoutConsole::write(std::string_view text) {
  if (broken_ || text.empty()) return;
  const HANDLE out = GetStdHandle(handleOf(stream_));
  DWORD mode = 0;
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    broken_ = true;
    return;
  }
  if (GetConsoleMode(out, &mode)) {
    // A console shows UTF-16 whatever its code page; the text is UTF-8.
    const std::wstring wide = wideFromUtf8(text);
    for (std::size_t at = 0; at < wide.size();) {
      DWORD written = 0;
      const auto count = static_cast<DWORD>(std::min(writePiece, wide.size() - at));
      if (!WriteConsoleW(out, wide.data() + at, count, &written, nullptr) || written == 0) {
        broken_ = true;
        return;
      }
      at += written;
    }
    return;
  }
  // A pipe or a file gets the bytes as they are.
  while (!text.empty()) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min(writePiece, text.size()));
    if (!WriteFile(out, text.data(), count, &written, nullptr) || written == 0) {
      broken_ = true;  // closed pipe, full disk: go on without a console
      return;
    }
    text.remove_prefix(written);
  }
}

}  // namespace romsend
