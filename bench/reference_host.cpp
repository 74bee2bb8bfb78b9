// The least a host can do to download a HEX file through the boot loader,
// and nothing more: no console, no checks, no retries. It says what time the
// line and the pseudo-terminal leave for any host on this machine, so that
// romsend's own time can be set against it (bench/realtime-download).
//
//   build/reference_host DEVICE HEXFILE BAUD
//
// Speaks the same conversation as a download into a fresh chip with the
// default 22 MHz crystal: the ping, the crystal, the erase of the blocks the
// file uses, every data and end record, the reads of the boot vector and the
// status byte, their rewrite and the reads again. Prints the seconds it took;
// exit status 1 when the chip answered anything but what a download expects.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kReplyChars = "UXR.PL";

struct Line {
  int fd = -1;
  std::string pending;  // received, not yet looked at

  void send(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) throw std::runtime_error("write failed");
      done += static_cast<std::size_t>(n);
    }
  }
  char next() {
    while (pending.empty()) {
      pollfd in{fd, POLLIN, 0};
      if (::poll(&in, 1, 10'000) <= 0) throw std::runtime_error("no answer");
      std::array<char, 512> chunk;
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n <= 0) throw std::runtime_error("read failed");
      pending.append(chunk.data(), static_cast<std::size_t>(n));
    }
    const char c = pending.front();
    pending.erase(0, 1);
    return c;
  }
  // Skips the echo of `echo` characters, then returns the reply character
  // once the CR behind it has come (for the ping: the "U" itself).
  char answer(std::size_t echo, bool lineEnd = true) {
    for (std::size_t i = 0; i < echo; ++i) next();
    char reply = 0;
    for (;;) {
      const char c = next();
      if (!lineEnd && c == 'U') return c;
      if (c == '\r' && reply != 0) return reply;
      if (c != '\n') reply = kReplyChars.find(c) == std::string_view::npos ? 0 : c;
    }
  }
  // A read command's answer: the text after the echo up to its CR.
  std::string value(std::size_t echo) {
    for (std::size_t i = 0; i < echo; ++i) next();
    std::string text;
    for (char c = next(); c != '\r'; c = next()) {
      if (c != '\n') text.push_back(c);
    }
    return text;
  }
  void expect(const std::string& record, char reply = '.') {
    send(record + "\r");
    if (answer(record.size()) != reply) throw std::runtime_error("refused: " + record);
  }
  std::string read(const std::string& record) {
    send(record + "\r");
    return value(record.size());
  }
};

speed_t speedOf(unsigned baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      throw std::runtime_error("rate not known here");
  }
}

int hexValue(std::string_view two) { return std::stoi(std::string(two), nullptr, 16); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: reference_host DEVICE HEXFILE BAUD\n");
    return 2;
  }
  try {
    std::vector<std::string> records;
    std::set<int> blocks;
    std::ifstream file(argv[2]);
    for (std::string text; std::getline(file, text);) {
      while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
      if (text.size() < 11 || text[0] != ':') continue;
      const int type = hexValue(text.substr(7, 2));
      if (type != 0 && type != 1) continue;
      const int count = hexValue(text.substr(1, 2));
      const int first = hexValue(text.substr(3, 4));
      // Blocks 0 and 1 are 8 KB, blocks 2 to 4 16 KB.
      for (const int address : {first, first + std::max(count, 1) - 1}) {
        if (type == 0 && count > 0) {
          blocks.insert(address < 0x2000 ? 0 : address < 0x4000 ? 1 : 1 + address / 0x4000);
        }
      }
      records.push_back(text);
    }
    Line l;
    l.fd = ::open(argv[1], O_RDWR | O_NOCTTY);
    if (l.fd < 0) throw std::runtime_error("cannot open the device");
    termios mode{};
    tcgetattr(l.fd, &mode);
    cfmakeraw(&mode);
    mode.c_cflag |= CLOCAL | CREAD;
    const speed_t speed = speedOf(static_cast<unsigned>(std::stoul(argv[3])));
    cfsetispeed(&mode, speed);
    cfsetospeed(&mode, speed);
    tcsetattr(l.fd, TCSANOW, &mode);

    const auto start = std::chrono::steady_clock::now();
    l.send("U");
    if (l.answer(0, false) != 'U') throw std::runtime_error("no autobaud");
    l.expect(":0100000216E7");
    constexpr std::array<const char*, 5> erase = {":020000030100FA", ":020000030120DA",
                                                  ":020000030140BA", ":0200000301807A",
                                                  ":0200000301C03A"};
    for (const int block : blocks) l.expect(erase[static_cast<std::size_t>(block)]);
    for (const auto& record : records) l.expect(record);
    bool ready = l.read(":020000050702F0").find("FC.") != std::string::npos &&
                 l.read(":020000050701F1").find("00.") != std::string::npos;
    if (!ready) {
      l.expect(":020000030400F7");
      l.expect(":030000030601FCF7");
      l.expect(":03000003060000F4");
      ready = l.read(":020000050702F0").find("FC.") != std::string::npos &&
              l.read(":020000050701F1").find("00.") != std::string::npos;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    ::close(l.fd);
    std::printf("%.3f\n", took.count());
    return ready ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "reference_host: %s\n", error.what());
    return 1;
  }
}
