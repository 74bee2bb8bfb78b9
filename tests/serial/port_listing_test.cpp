// The port list as the user reads it on the console.

#include "serial/port_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace romsend {
namespace {

using testing::CapturedConsole;

std::string transcriptOf(const std::vector<SerialPortInfo>& ports) {
  CapturedConsole out;
  NoBreak noBreak;
  Console console(out, noBreak);
  printPortList(console, ports);
  return out.text();
}

SerialPortInfo ftdiAdapter() {
  SerialPortInfo port;
  port.path = "/dev/ttyUSB0";
  port.byIdName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  port.usbId = UsbId{0x0403, 0x6001};
  port.manufacturer = "FTDI";
  port.product = "FT232R USB UART";
  port.serialNumber = "A50285BI";
  return port;
}

SerialPortInfo builtInUart(const char* path) {
  SerialPortInfo port;
  port.path = path;
  return port;
}

TEST(PortListing, OneLinePerPortWithWhatIsKnown) {
  SerialPortInfo withoutById = ftdiAdapter();
  withoutById.byIdName.reset();
  SerialPortInfo productOnly;
  productOnly.path = "/dev/ttyACM0";
  productOnly.usbId = UsbId{0x2341, 0x0043};
  productOnly.product = "Arduino Uno";
  SerialPortInfo smallIds = builtInUart("/dev/ttyUSB1");
  smallIds.usbId = UsbId{0x0001, 0xABCD};
  SerialPortInfo windowsPort = builtInUart("COM5");
  windowsPort.description = "USB Serial Port (COM5)";
  windowsPort.usbId = UsbId{0x0403, 0x6001};

  struct Case {
    const char* what;
    std::vector<SerialPortInfo> ports;
    std::string transcript;
  };
  const Case cases[] = {
      {"no ports", {}, "No serial ports found\n"},
      {"a built-in UART", {builtInUart("/dev/ttyS0")}, "/dev/ttyS0\n"},
      {"a USB adapter without by-id name",
       {withoutById},
       "/dev/ttyUSB0  USB 0403:6001  FTDI  FT232R USB UART  serial A50285BI\n"},
      {"a USB adapter that names only its product",
       {productOnly},
       "/dev/ttyACM0  USB 2341:0043  Arduino Uno\n"},
      {"ids padded to four lower-case digits", {smallIds}, "/dev/ttyUSB1  USB 0001:abcd\n"},
      {"the system's own name for the port, before the ids",
       {windowsPort},
       "COM5  USB Serial Port (COM5)  USB 0403:6001\n"},
      {"several ports, in the order given",
       {builtInUart("/dev/ttyS0"), builtInUart("/dev/ttyS1"), productOnly},
       "/dev/ttyS0\n/dev/ttyS1\n/dev/ttyACM0  USB 2341:0043  Arduino Uno\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(transcriptOf(c.ports), c.transcript) << c.what;
}

TEST(PortListing, ALongEntryWrapsBetweenItsPartsNeverInsideOne) {
  EXPECT_EQ(transcriptOf({ftdiAdapter(), builtInUart("/dev/ttyS0")}),
            "/dev/ttyUSB0\n"
            "  by-id: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
            "  USB 0403:6001  FTDI  FT232R USB UART  serial A50285BI\n"
            "/dev/ttyS0\n");
}

TEST(PortListing, APartLongerThanALineStandsOnLinesOfItsOwn) {
  SerialPortInfo port = ftdiAdapter();
  port.byIdName = "/dev/serial/by-id/" + std::string(70, 'n');
  port.product =
      "A Product Name That Is Rather Long For Any Console Line Of Eighty Columns, Really";
  EXPECT_EQ(transcriptOf({port}),
            "/dev/ttyUSB0\n"
            "  by-id:\n"
            "/dev/serial/by-id/" +
                std::string(62, 'n') + "\n" + std::string(8, 'n') +
                "\n"
                "  USB 0403:6001  FTDI\n"
                "  A Product Name That Is Rather Long For Any Console Line Of Eighty Columns,\n"
                "  Really\n"
                "  serial A50285BI\n");
}

TEST(PortListing, ControlCharactersOfADeviceNeverReachTheScreen) {
  SerialPortInfo port = builtInUart("/dev/ttyUSB0");
  port.manufacturer = "Evil\x1b[2J";
  port.product = "two\nlines\tand\x7f";
  port.serialNumber = "\xc3\xa9t\xc3\xa9";  // UTF-8 stays as it is
  EXPECT_EQ(transcriptOf({port}),
            "/dev/ttyUSB0  Evil?[2J  two?lines?and?  serial \xc3\xa9t\xc3\xa9\n");
}

}  // namespace
}  // namespace romsend
