#include "end_to_end.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "isp_loader.h"

#include "run/console.h"
#include "test_support.h"

namespace romsend::testing {

std::vector<std::string> simCommand(const std::filesystem::path& image,
                                    std::vector<std::string> options) {
  std::vector<std::string> argv{binaries + "/romsend-sim", "--image", image.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

std::string simulatedDevice(ChildProcess& sim) {
  using namespace std::chrono_literals;
  std::string device = sim.readLine(5s);
  if (!device.starts_with("/dev/")) {
    throw std::runtime_error("romsend-sim named no device: \"" + device + "\"");
  }
  return device;
}

std::string opening(const std::string& port, const std::string& baud) {
  CapturedConsole out;
  NoBreak noBreak;
  Console console(out, noBreak);
  console.endConsoleLine();
  console.printText("Romsend blink.hex to " + port + " at " + baud +
                    " baud for P89C51RD+ at 11.0592 Mhz");
  console.endConsoleLine();
  for (const std::string& item :
       std::vector<std::string>{"Opening file...", "Opening ", port + ": " + baud + ",N,8,1", "...",
                                "Integrity checking .HEX file..."}) {
    console.printText(item);
  }
  console.endConsoleLine();
  return out.text();
}

std::size_t recordLines(const std::string& hex) {
  std::size_t n = 0;
  for (char c : hex) n += c == ':';
  return n;
}

std::string freshChipDownload(const std::string& hex) {
  return "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
         "Programming..." +
         std::string(recordLines(hex), '.') +
         "\n"
         "Reading Boot...Reading Status...\n"
         "Erasing Boot/Status...Program Boot...Program Status...\n"
         "Download successfully completed\n";
}

void expectChipHolds(const Finished& served, const std::filesystem::path& image,
                     const std::string& hex) {
  EXPECT_EQ(served.exitStatus, 0);
  ASSERT_TRUE(std::filesystem::exists(image));
  EXPECT_TRUE(sim::flashFromHex(readFile(image)) == sim::flashFromHex(hex));
  EXPECT_NE(served.output.find("boot vector: FC\nstatus byte: 00\n"), std::string::npos)
      << served.output;
}

void expectCtrlCEndsTheWaitingPing(ChildProcess& romsend, ChildProcess& sim,
                                   const std::string& expectedOpening) {
  using namespace std::chrono_literals;
  std::string seen;
  for (int lines = 0; lines < 6 && seen.size() < expectedOpening.size(); ++lines) {
    seen += romsend.readLine(10s) + "\n";
  }
  ASSERT_EQ(seen, expectedOpening);
  // The ping's message follows at once; its reply is awaited for 3 s.
  std::this_thread::sleep_for(300ms);
  romsend.signal(SIGINT);
  const auto run = romsend.wait(10s);
  EXPECT_EQ(run.exitStatus, 130);
  // "Bad response.." is the item the break stops; the open line is ended,
  // and what the break means for the chip follows.
  EXPECT_EQ(run.output,
            "Sending autobaud ping...\n"
            "Stopped while connecting to the chip: nothing was written to the chip.\n"
            "Run the same command again when you are ready.\n")
      << run.output;
  const auto served = sim.wait(5s);
  EXPECT_NE(served.output.find("session: port closed"), std::string::npos) << served.output;
}

std::string linesUntil(ChildProcess& child, const std::string& marker,
                       std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string seen;
  while (seen.find(marker) == std::string::npos && std::chrono::steady_clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    seen += child.readLine(left) + "\n";
  }
  return seen;
}

}  // namespace romsend::testing
