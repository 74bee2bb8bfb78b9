#include "platform/posix/libserialport_lister.h"

#include <libserialport.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

namespace romsend {

namespace {

// libserialport's texts are owned by the port; NULL or empty means unknown.
std::optional<std::string> knownText(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

SerialPortInfo describe(const sp_port* port) {
  SerialPortInfo info;
  info.path = sp_get_port_name(port);
  if (sp_get_port_transport(port) != SP_TRANSPORT_USB) return info;
  int vendor = 0;
  int product = 0;
  if (sp_get_port_usb_vid_pid(port, &vendor, &product) == SP_OK) {
    info.usbId = UsbId{static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
  }
  info.manufacturer = knownText(sp_get_port_usb_manufacturer(port));
  info.product = knownText(sp_get_port_usb_product(port));
  info.serialNumber = knownText(sp_get_port_usb_serial(port));
  return info;
}

}  // namespace

LibserialportLister::LibserialportLister(std::filesystem::path byIdDirectory)
    : byIdDirectory_(std::move(byIdDirectory)) {}

std::optional<std::vector<SerialPortInfo>> LibserialportLister::listPorts() {
  sp_port** list = nullptr;
  if (sp_list_ports(&list) != SP_OK) return std::nullopt;
  const std::unique_ptr<sp_port*, decltype(&sp_free_port_list)> owner(list, &sp_free_port_list);

  std::vector<SerialPortInfo> ports;
  for (sp_port** port = list; *port != nullptr; ++port) {
    SerialPortInfo info = describe(*port);
    info.byIdName = byIdNameOf(info.path);
    ports.push_back(std::move(info));
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.path < b.path; });
  return ports;
}

std::optional<std::string> LibserialportLister::byIdNameOf(const std::string& devicePath) const {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path device = fs::canonical(devicePath, error);
  if (error) return std::nullopt;

  std::optional<std::string> first;
  // Stepped with error codes: a directory that changes under us ends the
  // search instead of throwing.
  for (fs::directory_iterator entry(byIdDirectory_, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code entryError;
    if (!entry->is_symlink(entryError)) continue;
    const fs::path target = fs::canonical(entry->path(), entryError);
    if (entryError || target != device) continue;  // dangling, or another device
    std::string name = (byIdDirectory_ / entry->path().filename()).string();
    if (!first || name < *first) first = std::move(name);
  }
  return first;
}

}  // namespace romsend
