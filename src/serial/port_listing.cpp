#include "serial/port_listing.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace romsend {

namespace {

constexpr std::string_view noPortsText = "No serial ports found";
// Opens every part after the path; a part that wraps keeps it as its indent.
constexpr std::string_view partSeparator = "  ";
constexpr std::string_view byIdLabel = "by-id: ";
constexpr std::string_view usbLabel = "USB ";
constexpr std::string_view serialLabel = "serial ";
// Stands for a control character of a device's own text, which would move
// the cursor or end the line under the console's column count.
constexpr char controlStandIn = '?';
constexpr unsigned char firstPrintable = ' ';
constexpr unsigned char deleteChar = 0x7f;

std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < firstPrintable || byte == deleteChar) c = controlStandIn;
  }
  return out;
}

// USB ids as lsusb and the kernel log write them: four lower-case hex digits.
std::string usbIdText(const UsbId& id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
  return text;
}

// A piece of a port's line, whole where it fits a line; a piece longer than
// a line goes on lines of its own, broken between its words only.
void printPiece(Console& console, const std::string& piece) {
  if (piece.size() <= static_cast<std::size_t>(consoleWidth)) {
    console.printText(piece);
    return;
  }
  if (console.column() != 0) console.endConsoleLine();
  printWrapped(console, piece, partSeparator.size());
}

void printPart(Console& console, std::string_view label, const std::optional<std::string>& value) {
  if (!value) return;
  printPiece(console, std::string(partSeparator) + std::string(label) + printable(*value));
}

}  // namespace

void printPortList(Console& console, const std::vector<SerialPortInfo>& ports) {
  if (ports.empty()) {
    console.printText(noPortsText);
    console.endConsoleLine();
    return;
  }
  for (const SerialPortInfo& port : ports) {
    printPiece(console, printable(port.path));
    printPart(console, byIdLabel, port.byIdName);
    printPart(console, "", port.description);
    if (port.usbId) printPart(console, usbLabel, usbIdText(*port.usbId));
    printPart(console, "", port.manufacturer);
    printPart(console, "", port.product);
    printPart(console, serialLabel, port.serialNumber);
    if (console.column() != 0) console.endConsoleLine();
  }
}

}  // namespace romsend
