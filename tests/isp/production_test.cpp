// A production line in-process: several simulated boards at once on a
// virtual clock their threads share, serial numbers, the loop that waits for
// the next board, and the results as JSON.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hexfile/integrity_pass.h"
#include "download_fixture.h"
#include "hexfile/sha256.h"
#include "json_reader.h"
#include "production_support.h"
#include "run/board.h"
#include "run/json_text.h"
#include "test_support.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::BoardsRun;
using testing::parseJson;
using testing::runBoards;
using testing::SimulatedPorts;
using testing::smallHex;
using testing::TempDir;

// The words of every run here, and the file in its folder.
constexpr const char* file = "MYFILE.HEX at 57600 baud at 11.0592Mhz";

// Splits at '\n' only. A newline at the very end adds no empty last line, while blank lines in
// between stay as empty strings, so a test can index lines by position and find the end of the
// table by its blank line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The table's rows, their seconds (which the shared clock makes vary) left
// out.
std::vector<std::string> tableRows(const std::string& out) {
  // Collects from the header line, which begins with "Port ", up to the first empty line or the
  // end of the output. The header is therefore row 0 and the first port row 1. Output without a
  // table gives an empty list, so tests check the size before they index.
  std::vector<std::string> rows;
  bool inTable = false;
  for (const std::string& line : linesOf(out)) {
    if (line.starts_with("Port ")) inTable = true;
    if (!inTable) continue;
    if (line.empty()) break;
    // Cuts the trailing run of digits, dots and spaces. "ok  -  36  0.5" is cut back to the "-",
    // so the byte count goes along with the seconds, and a bare serial number at the end would go
    // too. A row whose last word is "unused" keeps that word and the number before it, and the
    // header keeps its "Seconds".
    rows.push_back(line.substr(0, line.find_last_not_of("0123456789. ") + 1));
  }
  return rows;
}

// One bench for one test: a folder of its own holding the HEX file, the clock, and the ports a
// test adds before it calls run(). A second run() on the same object sees whatever the first left
// in the folder, such as a serial number file, so tests that loop over cases make a new Line for
// each.
struct Line {
  TempDir dir;
  VirtualClock clock;  // the run's; each board has its own
  SimulatedPorts ports;
  Line() { dir.write("MYFILE.HEX", smallHex); }
  BoardsRun run(const std::string& options, testing::BoardsSetup setup = {}) {
    return runBoards(std::string(file) + " " + options, dir.path(), ports, clock, setup);
  }
};

// A chip that answers nothing, not even the autobaud ping. Its job ends at the retry limit before
// any record is sent.
sim::LoaderConfig silentChip() {
  sim::LoaderConfig config;
  config.faults.silent = true;
  return config;
}

// Five ports with four different outcomes in one run. /dev/s5 is deliberately never added, so
// opening it fails, and neither that nor the other failures may disturb the two good boards.
TEST(Gang, EveryGoodBoardHoldsTheFileAndEachFailureIsInTheTableWithItsMessage) {
  Line line;
  line.ports.add("/dev/s1");
  line.ports.add("/dev/s2", silentChip());
  sim::LoaderConfig refusing;
  // Records count from 1. The two id reads, the crystal frequency and the erase are records 1 to
  // 4, so data starts at 5. The list runs on to 14 so that the resends of a refused record are
  // refused as well; otherwise the board would recover and succeed.
  refusing.faults.replyR = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14};  // every data record
  line.ports.add("/dev/s3", refusing);
  line.ports.add("/dev/s4");
  const BoardsRun result = line.run("--ports=/dev/s1,/dev/s2,/dev/s3,/dev/s4,/dev/s5");

  testing::expectFlashHolds(line.ports["/dev/s1"], smallHex);
  testing::expectFlashHolds(line.ports["/dev/s4"], smallHex);
  // The ping is no record, so a chip that never answers it has an empty record log.
  EXPECT_EQ(line.ports["/dev/s2"].loader().records().size(), 0u);
  // Causes differ: the chip refused (1), never answered (5), no port (4).
  EXPECT_EQ(result.exitStatus, exitFailure);
  // Rows stand in the order of --ports, whatever order the boards end in. A message too long for
  // its column is cut to 40 characters, the last three being "...", and the chip column holds "-"
  // where no ids were read.
  EXPECT_EQ(tableRows(result.out),
            (std::vector<std::string>{
                "Port     Chip   Result                                    Serial  Bytes  Seconds",
                "/dev/s1  15 C2  ok                                        -",
                "/dev/s2  -      Coms retry limit exceeded, exiting        -",
                "/dev/s3  15 C2  Byte would not program on .HEX file l...  -",
                "/dev/s4  15 C2  ok                                        -",
                "/dev/s5  -      There is no serial port /dev/s5.          -",
            }))
      << result.out;
  // tableRows cuts the byte count off, so the 36 is checked in the raw output. The space after it
  // keeps a longer number such as 360 from matching.
  EXPECT_NE(
      result.out.find("\n/dev/s1  15 C2  ok                                        -          36 "),
      std::string::npos)
      << result.out;
  // The banner and the check once; each board's lines only in its
  // transcript, under the table, for those that failed.
  const std::string out = result.out;
  EXPECT_TRUE(
      out.starts_with("\nRomsend MYFILE.HEX to 5 ports at 57600 baud for P89C51RD+ at "
                      "11.0592 Mhz\nOpening file...Integrity checking .HEX file...\n"))
      << out;
  // find gives the first "Programming" in the whole output. /dev/s2 never gets that far, so the
  // first one must stand below the heading of /dev/s3; an earlier one would mean that the lines of
  // a running board had leaked onto the console.
  EXPECT_GT(out.find("Programming"), out.find("Transcript of /dev/s3:\n")) << out;
  std::string silent = "Transcript of /dev/s2:\nOpening /dev/s2: 57600,N,8,1...";
  // Ten pings go unanswered before the job gives up. Changing the retry limit changes this count.
  for (int i = 0; i < 10; ++i) silent += "Sending autobaud ping...Bad response..\n";
  silent += "\nComs retry limit exceeded, exiting\n" + testing::unansweredPingAdvice("/dev/s2");
  EXPECT_NE(out.find(silent), std::string::npos) << out;
  EXPECT_NE(
      out.find(
          "Transcript of /dev/s5:\nOpening /dev/s5: 57600,N,8,1..._\nError 68 at pgm-ctr: 102\n"
          "There is no serial port /dev/s5.\n"),
      std::string::npos)
      << out;
  // A good board's transcript is left out, so its heading must not appear at all.
  EXPECT_EQ(out.find("Transcript of /dev/s1:"), std::string::npos);
  EXPECT_EQ(result.errors, "");
}

TEST(Gang, NotOnATerminalEachBoardGetsOneLineAsItEnds) {
  Line line;
  line.ports.add("/dev/s1");
  line.ports.add("/dev/s2", silentChip());
  const BoardsRun result = line.run("--ports=/dev/s1,/dev/s2");
  // One line a board, in the order they end.
  const auto lines = linesOf(result.out);
  ASSERT_GE(lines.size(), 6u) << result.out;
  // The text stops after "0." because the fraction of a second varies from run to run.
  const std::string good = "/dev/s1: ok, 36 bytes, 0.";
  const std::string silent = "/dev/s2: failed (exit 5): Coms retry limit exceeded, exiting";
  // The boards run on threads of their own, so either may end first; both orders are right.
  EXPECT_TRUE((lines[3].starts_with(good) && lines[4] == silent) ||
              (lines[3] == silent && lines[4].starts_with(good)))
      << result.out;
  EXPECT_EQ(lines[5], "");
  // With a single cause among the failures the run takes that cause's status, even though another
  // board succeeded. Only differing causes fall back to exitFailure, as in the test before.
  EXPECT_EQ(result.exitStatus, exitChipSilent);
}

TEST(Gang, OnATerminalALinePerPortIsKeptUpToDateInPlaceAndNoDotsShow) {
  Line line;
  line.ports.add("/dev/s1");
  line.ports.add("/dev/s2");
  const BoardsRun result = line.run("--ports=/dev/s1,/dev/s2", {.terminal = true});
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.out;
  // Keeps what was drawn before the table, whose "ok" rows would otherwise mix with the live
  // lines.
  const std::string live = result.out.substr(0, result.out.find("\nPort "));
  // Each drawing after the first goes back up over the two lines.
  EXPECT_NE(live.find("\x1b[2A\r\x1b[2K/dev/s1  "), std::string::npos) << live;
  const std::string opening = "Integrity checking .HEX file...\n";
  // The opening lines have dots of their own, so the search for ".." has to start behind them.
  const std::string drawn = live.substr(live.find(opening) + opening.size());
  EXPECT_EQ(drawn.find("Programming"), std::string::npos) << live;
  EXPECT_EQ(drawn.find(".."), std::string::npos) << live;
  // What stands on the screen at the end: each port's result.
  const std::size_t lastDrawing = live.rfind("\x1b[2A");
  // "\x1b[2A" moves the cursor up two lines, one for each port, and "\x1b[2K" clears a line before
  // it is written anew. The last such move therefore starts the final drawing. If there were none,
  // the whole live text would be taken.
  const std::string last = live.substr(lastDrawing == std::string::npos ? 0 : lastDrawing);
  EXPECT_NE(last.find("\r\x1b[2K/dev/s1  ok, 36 bytes, "), std::string::npos) << last;
  EXPECT_NE(last.find("\r\x1b[2K/dev/s2  ok, 36 bytes, "), std::string::npos) << last;
}

TEST(Gang, TwoNamesOfOneDeviceAreRefusedBeforeAnythingOpens) {
  Line line;
  line.ports.add("/dev/ttyS0");
  line.ports.alias("com1", "/dev/ttyS0");
  const BoardsRun result = line.run("--ports=/dev/ttyS0,com1");
  // The refusal is the entire output, without even a banner: com1 is resolved to its device and
  // compared while the options are still being checked.
  EXPECT_EQ(result.out,
            "Option --ports names one device twice: /dev/ttyS0 and com1 are both /dev/ttyS0.\n");
  EXPECT_EQ(result.exitStatus, exitBadCommandLine);
  // No device object was made, so neither port can have been opened.
  EXPECT_EQ(line.ports.devicesMade(), 0);
}

TEST(Gang, ABreakEndsEveryBoardBeingProgrammedAsInterruptedWithTheBreaksStatus) {
  Line line;
  line.ports.add("/dev/s1");
  line.ports.add("/dev/s2");
  testing::SharedBreak breakKey;
  // Ctrl+C as the first board's second data record goes out, once the other
  // holds its first.
  std::atomic<bool> secondProgramming{false};
  // The two hooks hold the boards at known records, whichever thread is faster. This one keeps
  // /dev/s1 at its second data record, address 0010, until /dev/s2 has reached its first. Both
  // wait by spinning, so the boards must run on separate threads; on a single one the test would
  // hang.
  line.ports.watchWrites("/dev/s1", [&](std::string_view bytes) {
    if (!bytes.starts_with(":10001000")) return;
    while (!secondProgramming.load()) std::this_thread::yield();
    // 2 is the number of SIGINT. The exit status is built from it: exitSignalBase + 2 is 130, the
    // number the board's line shows.
    breakKey.request(2);
  });
  line.ports.watchWrites("/dev/s2", [&](std::string_view bytes) {
    if (!bytes.starts_with(":10000000")) return;
    // The flag must be set before the wait below. The other way round, /dev/s1 would wait for the
    // flag and /dev/s2 for the break, and neither would go on. The wait itself keeps /dev/s2 from
    // finishing record 1 before the break is pending, which its row in the table relies on.
    secondProgramming.store(true);
    while (breakKey.pendingSignal() == 0) std::this_thread::yield();
  });
  const BoardsRun result = line.run("--ports=/dev/s1,/dev/s2", {.breakFlag = &breakKey});
  EXPECT_EQ(result.exitStatus, exitSignalBase + 2) << result.out;
  const auto rows = tableRows(result.out);
  // The header and two boards; the checks below index rows 1 and 2.
  ASSERT_EQ(rows.size(), 3u) << result.out;
  EXPECT_TRUE(rows[1].starts_with("/dev/s1  15 C2  Stopped while programming record 2 of"))
      << rows[1];
  EXPECT_TRUE(rows[2].starts_with("/dev/s2  15 C2  Stopped while programming record 1 of"))
      << rows[2];
  // The board's line and its transcript hold the same message wrapped at different places, because
  // the line starts with the port and the status. Here the break falls after "record", in the
  // transcript after "and the".
  EXPECT_NE(result.out.find("/dev/s1: interrupted (exit 130): Stopped while programming record 2 "
                            "of 4: record\n1 of 4 is programmed"),
            std::string::npos)
      << result.out;
  // "Programming..." has three dots of its own and gains one for each record the chip took, so
  // four dots mean that record 1 was accepted and record 2 was not. The total of 4 counts the end
  // record too.
  EXPECT_NE(
      result.out.find("Transcript of /dev/s1:\n"
                      "Opening /dev/s1: 57600,N,8,1...Sending autobaud ping...Reading Ids...\n"
                      "Sending Crystal freq...Erasing Block 0...\n"
                      "Programming....\n"
                      "Stopped while programming record 2 of 4: record 1 of 4 is programmed, "
                      "and the\nboot vector and status byte are not yet set.\n"),
      std::string::npos)
      << result.out;
}

// A chip of another kind than the words name never takes the job.
TEST(ChipIds, AChipOtherThanTheWordsNameEndsItsBoardWithAMessageNamingBoth) {
  Line line;
  sim::LoaderConfig atmel;
  // The words name no chip, so the run expects the default P89C51RD+, while this board reports the
  // ids of a T89C51RD2.
  atmel.chip = sim::ChipKind::t89c51rd2;
  line.ports.add("/dev/s1", atmel);
  const BoardsRun result = line.run("--ports=/dev/s1");
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_NE(
      result.out.find("Opening /dev/s1: 57600,N,8,1...Sending autobaud ping...Reading Ids...\n"
                      "The chip on /dev/s1 is not the P89C51RD+ the words name: its ids 58 D7 "
                      "are an\nAtmel T89C51RD2's.\n"
                      "Name the chip among the words, or check which board is on the port.\n"),
      std::string::npos)
      << result.out;
  // Crystal frequency and erase would be the next records. As neither was sent, the flash of the
  // wrong chip is unchanged.
  EXPECT_EQ(line.ports["/dev/s1"].loader().records().size(), 2u);  // the two reads alone
}

// The number's bytes at 7FF0, as the loader holds them.
std::uint64_t serialIn(const sim::SimulatedTarget& target) {
  // Matches --serial=7FF0:4:big: the number 1000 is held as 00 00 03 E8. Another width or byte
  // order in the option needs another reader.
  return testing::bigEndianAt(target.loader().flash(), 0x7FF0, 4);
}

// Six boards draw from one number file at the same time. Five get as far as taking a number, and
// four of those succeed.
TEST(SerialNumbers, EveryBoardTakesItsOwnAndAFailedBoardKeepsItsUnused) {
  Line line;
  for (const std::string port : {"/dev/s1", "/dev/s2", "/dev/s3", "/dev/s4"}) line.ports.add(port);
  sim::LoaderConfig atmel;
  atmel.chip = sim::ChipKind::t89c51rd2;
  line.ports.add("/dev/s5", atmel);                // ends before it takes one
  // The chosen record lies behind the point where the number is taken, so this board fails while
  // holding one. That number is reported as unused and is not handed out again.
  line.ports.add("/dev/s6").unplugAfterRecord(7);  // after it took one
  const BoardsRun result = line.run(
      "--ports=/dev/s1,/dev/s2,/dev/s3,/dev/s4,/dev/s5,/dev/s6 --serial=7FF0:4:big "
      "--serial-start=1000");

  std::set<std::uint64_t> programmed;
  for (const std::string port : {"/dev/s1", "/dev/s2", "/dev/s3", "/dev/s4"}) {
    SCOPED_TRACE(port);
    const std::uint64_t number = serialIn(line.ports[port]);
    // Which board gets which number depends on the threads, so only the range is fixed: five
    // numbers from 1000 on, 1000 to 1004, one of them held by /dev/s6.
    EXPECT_GE(number, 1000u);
    EXPECT_LE(number, 1004u);
    programmed.insert(number);
    // The rest of the flash is the file's.
    sim::Flash expected = sim::flashFromHex(smallHex);
    // Copies the four number bytes from the chip into the expected image, so that the comparison
    // covers all the other addresses; the number itself is checked above.
    for (int i = 0; i < 4; ++i) {
      expected[0x7FF0 + i] = line.ports[port].loader().flash()[0x7FF0 + i];
    }
    testing::expectFlashEquals(line.ports[port], expected);
    // The file's 36 bytes sit at the bottom of the flash. Block 2 holds 7FF0, so it has to be
    // erased for the sake of the number alone.
    EXPECT_TRUE(line.ports[port].loader().blockErased(2));
  }
  // A set drops duplicates, so four entries prove that no two good boards share a number.
  EXPECT_EQ(programmed.size(), 4u);
  // Five numbers taken, the next never taken in the file.
  EXPECT_EQ(testing::readFile(line.dir.path() / "romsend-serial.txt"), "1005\n");
  const auto rows = tableRows(result.out);
  ASSERT_EQ(rows.size(), 7u) << result.out;
  // Row 0 is the header, so rows 5 and 6 are /dev/s5 and /dev/s6. The first ended at the chip
  // check and has no number to show.
  EXPECT_NE(rows[5].find("-"), std::string::npos) << rows[5];
  EXPECT_EQ(rows[5].find("unused"), std::string::npos) << rows[5];
  EXPECT_NE(rows[6].find(" unused"), std::string::npos) << rows[6];
  EXPECT_EQ(result.exitStatus, exitFailure);
}

TEST(SerialNumbers, GoInTheChosenFormIntoFlashTheFileLeavesFree) {
  struct Case {
    std::string option;
    std::string start;
    long address;
    std::vector<std::uint8_t> bytes;
  };
  // 305419896 is 12345678 in hex, so big puts 12 first and little puts 78 first. The ascii form
  // writes decimal digits, padded with zeros on the left to the width: 1234 in six bytes is
  // "001234". 4660 is 1234 in hex.
  const Case cases[] = {
      {"--serial=7FF0:4:big", "305419896", 0x7FF0, {0x12, 0x34, 0x56, 0x78}},
      {"--serial=7FF0:4:little", "305419896", 0x7FF0, {0x78, 0x56, 0x34, 0x12}},
      {"--serial=0030:6:ascii", "1234", 0x0030, {'0', '0', '1', '2', '3', '4'}},
      // Where the file gives FF, the padding makes way.
      {"--serial=0024:2:big", "4660", 0x0024, {0x12, 0x34}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // A new folder for each case: --serial-start refuses a number file that exists already, so the
    // one left by the case before would end the run.
    Line line;
    // The added record gives FF to 0024 through 0027, just behind the file's 36 bytes. The last
    // case writes its number over that padding, while 0030 and 7FF0 are addresses the file does
    // not give.
    line.dir.write("MYFILE.HEX", std::string(smallHex) + ":04002400FFFFFFFFDC\r\n");
    line.ports.add("/dev/s1");
    const BoardsRun result = line.run("--ports=/dev/s1 " + c.option + " --serial-start=" + c.start);
    EXPECT_EQ(result.exitStatus, exitSuccess) << result.out;
    const sim::Flash& flash = line.ports["/dev/s1"].loader().flash();
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      EXPECT_EQ(flash[static_cast<std::size_t>(c.address) + i], c.bytes[i]) << i;
    }
    // The file holds the next number to hand out, not the last one used: a start of 4660 leaves
    // 4661.
    EXPECT_EQ(testing::readFile(line.dir.path() / "romsend-serial.txt"),
              std::to_string(std::stoull(c.start) + 1) + "\n");
  }
}

// The number goes before the end record, whatever blank lines follow that
// in the file: the loader is done once it has the end record.
TEST(SerialNumbers, GoBeforeTheEndRecordThoughBlankLinesFollowIt) {
  Line line;
  line.dir.write("MYFILE.HEX", std::string(smallHex) + "\r\n\r\n");
  line.ports.add("/dev/s1");
  const BoardsRun result = line.run("--ports=/dev/s1 --serial=7FF0:2:big --serial-start=4660");
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.out;
  const auto& records = line.ports["/dev/s1"].loader().records();
  ASSERT_GE(records.size(), 2u);
  // Looks for the end record among those the loader received, not in the file, since the order on
  // the line is what counts.
  const auto end = std::find_if(records.begin(), records.end(),
                                [](const auto& record) { return record.text == ":00000001FF"; });
  ASSERT_NE(end, records.end());
  // Without a record before the end record, std::prev below would step outside the log.
  ASSERT_NE(end, records.begin());
  // Two bytes at 7FF0, type 00, data 12 34. The bytes 02, 7F, F0, 00, 12 and 34 add up to 1B7, and
  // 49 brings the low byte to zero.
  EXPECT_EQ(std::prev(end)->text, ":027FF000123449");
  const sim::Flash& flash = line.ports["/dev/s1"].loader().flash();
  EXPECT_EQ(flash[0x7FF0], 0x12);
  EXPECT_EQ(flash[0x7FF1], 0x34);
}

// Each case is refused after the HEX file was checked, which is why the opening lines stand before
// the message, but before a port is opened or a number file written.
TEST(SerialNumbers, WhatCannotTakeANumberIsRefusedBeforeAnyPortOpens) {
  struct Case {
    std::string options;
    std::string serialFile;  // empty: none
    std::string message;
    int exitStatus;
  };
  const std::string opening =
      "\nRomsend MYFILE.HEX to 1 port at 57600 baud for P89C51RD+ at 11.0592 Mhz\n"
      "Opening file...Integrity checking .HEX file...\n";
  // FFFE with 4 bytes would end at 10001, beyond FFFF. 65536 is 10000 in hex and needs a third
  // byte. In the last case the message is left empty, so only its exit status is checked.
  const Case cases[] = {
      {"--serial=0010:2:big --serial-start=1", "",
       "MYFILE.HEX gives 0010 the value 01 on line 2, where --serial=0010:2:big would\n"
       "write the serial number.\n"
       "A serial number may stand only where the file gives FF or nothing: move it, or\n"
       "leave that place free in the program.\n",
       exitFileFault},
      {"--serial=FFFE:4:big --serial-start=1", "",
       "--serial=FFFE:4:big reaches beyond the chip's last address FFFF.\n", exitBadCommandLine},
      {"--serial=7FF0:4:big", "",
       "The serial number file romsend-serial.txt is missing.\n"
       "Give --serial-start=N to make it, starting at N; romsend never makes it\n"
       "otherwise.\n",
       exitFileFault},
      {"--serial=7FF0:4:big --serial-start=5", "1000\n",
       "romsend-serial.txt exists already: --serial-start makes a new serial number file\n"
       "only.\nLeave --serial-start out to go on with the numbers it holds.\n",
       exitFileFault},
      {"--serial=7FF0:2:big", "65536\n",
       "The serial number 65536 of romsend-serial.txt does not fit in 2 bytes\n"
       "(--serial=7FF0:2:big).\n",
       exitFileFault},
      {"--serial=7FF0:2:big --serial-file=n.txt", "twelve\n", "", exitFileFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Line line;
    line.ports.add("/dev/s1");
    if (!c.serialFile.empty()) {
      // The content goes into the file that the case's options make the run read: n.txt where
      // --serial-file names it, the default name otherwise.
      line.dir.write(c.options.find("n.txt") != std::string::npos ? "n.txt" : "romsend-serial.txt",
                     c.serialFile);
    }
    const BoardsRun result = line.run("--ports=/dev/s1 " + c.options);
    if (!c.message.empty()) {
      EXPECT_EQ(result.out, opening + c.message);
    }
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out;
    EXPECT_EQ(line.ports.devicesMade(), 0);
    // The folder holds the HEX file, and the number file only if the case supplied one. A higher
    // count would mean that a refused run had left a file behind.
    EXPECT_EQ(testing::filesIn(line.dir.path()).size(), c.serialFile.empty() ? 1u : 2u);
  }
}

// The results a script reads.
TEST(Json, EveryLineIsOneObjectAndTheResultHoldsEveryField) {
  Line line;
  sim::SimulatedTarget& board = line.ports.add("/dev/s1");
  // A single port is named among the words here instead of through --ports, so the board is handed
  // over as the run's serial port and the run uses that port's own clock.
  const BoardsRun result =
      runBoards(std::string(file) + " /dev/s1 --json --serial=7FF0:2:big --serial-start=7",
                line.dir.path(), line.ports, line.ports.clockOf("/dev/s1"), {.serial = &board});
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.errors;
  std::vector<testing::JsonValue> objects;
  for (const std::string& text : linesOf(result.out)) {
    std::string error;
    const auto value = parseJson(text, &error);
    ASSERT_TRUE(value) << error << ": " << text;
    objects.push_back(*value);
  }
  ASSERT_GE(objects.size(), 2u);
  std::vector<std::string> phases;
  // Stops one short of the end, because the last object is the result and has other keys.
  for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
    EXPECT_EQ(objects[i].keys(),
              (std::vector<std::string>{"type", "port", "board", "job", "phase", "percent"}));
    EXPECT_EQ(objects[i]["type"].text, "progress");
    phases.push_back(objects[i]["phase"].text);
  }
  // Each phase is reported once and in this order, although programming takes several records.
  EXPECT_EQ(phases, (std::vector<std::string>{"connecting", "erasing", "programming",
                                              "reading-back", "finishing", "complete", "done"}));
  const testing::JsonValue& done = objects.back();
  EXPECT_EQ(done.keys(), (std::vector<std::string>{"type", "port", "board", "job", "file", "sha256",
                                                   "chip", "result", "exit_status", "error_number",
                                                   "message", "serial_number", "serial_used",
                                                   "bytes", "seconds", "transcript"}));
  EXPECT_EQ(done["type"].text, "result");
  EXPECT_EQ(done["port"].text, "/dev/s1");
  EXPECT_EQ(done["job"].text, "download");
  EXPECT_EQ(done["file"].text, "MYFILE.HEX");
  // The digest covers the text of the file as it is on disk, so the serial number added to the
  // download does not change it.
  EXPECT_EQ(done["sha256"].text, [] {
    Sha256 hash;
    hash.add(smallHex);
    return hexDigest(hash.finish());
  }());
  EXPECT_EQ(done["chip"]["manufacturer_id"].text, "15");
  EXPECT_EQ(done["chip"]["device_id"].text, "C2");
  EXPECT_EQ(done["result"].text, "ok");
  EXPECT_EQ(done["exit_status"].number, 0);
  EXPECT_TRUE(done["error_number"].isNull());
  EXPECT_TRUE(done["message"].isNull());
  // The serial number is a JSON string, whereas the byte count and the exit status are numbers.
  EXPECT_EQ(done["serial_number"].text, "7");
  EXPECT_TRUE(done["serial_used"].boolean);
  EXPECT_EQ(done["bytes"].number, 38);  // the file's 36, the number's 2
  // Standard error holds the banner and the check, then the board's own
  // transcript, then its result line.
  EXPECT_EQ(result.errors,
            "\nRomsend MYFILE.HEX to /dev/s1 at 57600 baud for P89C51RD+ at 11.0592 Mhz\n"
            "Opening file...Integrity checking .HEX file...\n" +
                done["transcript"].text + "/dev/s1: ok, serial number 7, 38 bytes, " +
                result.errors.substr(result.errors.rfind(" bytes, ") + 8));
}

TEST(Json, ARunRefusedBeforeItsBoardsGivesOneResultObject) {
  Line line;
  // The count 03 promises three data bytes and a checksum, but only three bytes follow the type.
  // The check reports this as a bad checksum.
  line.dir.write("MYFILE.HEX", ":0300000002003F\r\n");
  const BoardsRun result = line.run("--ports=/dev/s1 --json");
  EXPECT_EQ(result.exitStatus, exitFileFault);
  // Drops the final newline before parsing; the check of back() below confirms that it was a
  // newline that was dropped.
  const auto object = parseJson(result.out.substr(0, result.out.size() - 1));
  ASSERT_TRUE(object) << result.out;
  EXPECT_EQ(result.out.back(), '\n');
  EXPECT_EQ((*object)["result"].text, "failed");
  EXPECT_EQ((*object)["exit_status"].number, exitFileFault);
  EXPECT_EQ((*object)["message"].text, "Bad .HEX file checksum on line 1");
  // Nothing but the transcript went to standard error, so the two must be equal to the byte.
  EXPECT_EQ((*object)["transcript"].text, result.errors);

  // A message the console wraps is one line in the object.
  const BoardsRun refused = line.run("--baud=56000 --json");
  EXPECT_EQ(refused.exitStatus, exitBadCommandLine);
  const auto refusal = parseJson(refused.out.substr(0, refused.out.size() - 1));
  ASSERT_TRUE(refusal) << refused.out;
  EXPECT_EQ((*refusal)["message"].text,
            "Option --baud=56000 is not a rate the port can take: the rates are 75 110 150 300 "
            "600 1200 1800 2400 4800 9600 19200 38400 57600 115200");
  // Standard error keeps the wrapped form, with a line break after 150 where the object's message
  // has a space.
  EXPECT_NE(refused.errors.find("75 110 150\n300 600"), std::string::npos) << refused.errors;
}

// A file refused for its size is not read to its end for a digest.
TEST(Json, AFileLargerThanAnyHexFileHasNoDigest) {
  Line line;
  // One byte over the limit is enough for the refusal. The result still names the file.
  line.dir.write("MYFILE.HEX", std::string(largestHexFileBytes + 1, '\n'));
  const BoardsRun result = line.run("--ports=/dev/s1 --json");
  EXPECT_EQ(result.exitStatus, exitFileFault);
  const auto object = parseJson(result.out.substr(0, result.out.size() - 1));
  ASSERT_TRUE(object) << result.out;
  EXPECT_EQ((*object)["file"].text, "MYFILE.HEX");
  EXPECT_TRUE((*object)["sha256"].isNull()) << result.out;
}

TEST(Json, StringsAreEscapedAndAlwaysUtf8) {
  // Holds each kind of character the escaping treats differently: quote and backslash, control
  // characters with and without a short form, 7F, a valid two-byte character, a byte that is never
  // valid in UTF-8, and a three-byte character cut off after two bytes.
  const std::string text = std::string("a\"b\\c\n\r\t\x01\x7F") + "\xC3\xA9" + "\xFF" + "\xE2\x82";
  // The valid C3 A9 passes unchanged. FF, E2 and 82 each become U+FFFD, written EF BF BD, so a
  // broken sequence gives one replacement for each of its bytes.
  EXPECT_EQ(jsonString(text),
            "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u007F\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
  const auto back = parseJson(jsonString(text));
  ASSERT_TRUE(back);
  // Reading back restores the escaped characters but not the three replaced bytes, so the result
  // differs from the input there.
  EXPECT_EQ(back->text, "a\"b\\c\n\r\t\x01\x7F\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Log, EachBoardAddsItsResultLineWithTheTimeAndTheMachine) {
  Line line;
  line.ports.add("/dev/s1");
  line.ports.add("/dev/s2", silentChip());
  // A line from an earlier run, which has to remain first: the log is added to, never rewritten.
  line.dir.write("runs.log", "{\"earlier\":true}\n");
  const BoardsRun result = line.run("--ports=/dev/s1,/dev/s2 --log=runs.log");
  EXPECT_EQ(result.exitStatus, exitChipSilent);
  const auto lines = linesOf(testing::readFile(line.dir.path() / "runs.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"earlier\":true}");
  // The boards may end in either order, so their ports are compared as a set.
  std::set<std::string> ports;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto object = parseJson(lines[i]);
    ASSERT_TRUE(object) << lines[i];
    ports.insert((*object)["port"].text);
    EXPECT_EQ((*object)["time"].text, "2024-05-01T12:34:56.789Z");
    EXPECT_EQ((*object)["machine"].text, "bench-3");
  }
  EXPECT_EQ(ports, (std::set<std::string>{"/dev/s1", "/dev/s2"}));
}

// The loop: a board after another on each port.
TEST(Repeat, EachBoardIsAwaitedQuietlyUntilTheNumberAskedForHaveSucceeded) {
  Line line;
  sim::SimulatedTarget& board = line.ports.add("/dev/s1");
  // Puts a fresh board in place after each download, so that the loop sees one leave and the next
  // arrive.
  board.swapBoardsAfterDownload(1500ms);
  const BoardsRun result = runBoards(std::string(file) + " /dev/s1 --repeat=3", line.dir.path(),
                                     line.ports, line.ports.clockOf("/dev/s1"), {.serial = &board});
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.out;
  // One flash image for each board that was taken away; each is compared with the file, so a board
  // that was skipped or left half programmed would show.
  ASSERT_EQ(board.boardsTaken().size(), 3u);
  const sim::Flash expected = sim::flashFromHex(smallHex);
  for (const sim::Flash& taken : board.boardsTaken()) EXPECT_TRUE(taken == expected);
  const auto lines = linesOf(result.out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("/dev/s1, board "); }),
            3);
  EXPECT_EQ(lines.back(), "Boards: 3 ok, 0 failed.");
  // No "Bad response.." while waiting: only the board's own job speaks.
  EXPECT_EQ(result.out.find("Bad response"), std::string::npos) << result.out;
}

// A board whose leave sequence reset it into its program stays silent: it
// has not gone for that. Its enter sequence puts it back into its loader,
// and the loop waits for it to go instead of programming it again.
TEST(Repeat, ABoardResetIntoItsProgramIsNotTakenForTheNextOne) {
  Line line;
  sim::LoaderConfig ready;
  ready.status = 0x00;
  sim::SimulatedTarget& board = line.ports.add("/dev/s1", ready);
  board.setWiring({sim::PinDrive{sim::PcLine::dtr, false}, sim::PinDrive{sim::PcLine::rts, false}});
  testing::ManualBreak breakKey;
  // No second board ever comes, so --repeat=2 would wait for good. The break at 60 s on the port's
  // virtual clock ends the run, hence the status built from signal 2.
  breakKey.requestAt(line.ports.clockOf("/dev/s1"), 60s, 2);
  const BoardsRun result = runBoards(std::string(file) + " /dev/s1 --repeat=2 --board=dtr-rts",
                                     line.dir.path(), line.ports, line.ports.clockOf("/dev/s1"),
                                     {.serial = &board, .breakFlag = &breakKey});
  EXPECT_EQ(result.exitStatus, exitSignalBase + 2) << result.out;
  // Block 0 erased exactly once shows that the same board was not programmed again while the loop
  // waited.
  EXPECT_EQ(board.loader().blockErasures()[0], 1u) << result.out;
  // A break during the wait counts neither as a good board nor as a failed one.
  EXPECT_TRUE(result.out.ends_with("Boards: 1 ok, 0 failed.\n")) << result.out;
}

TEST(FailureLine, IsTheFirstLineOfTheReportAfterTheLastProgress) {
  struct Case {
    std::string unwrapped;
    std::string line;
  };
  // The cases fix these rules: progress text before the report is skipped, along with a "_" left
  // by the cursor; runs of spaces shrink to one and a trailing space goes; an "Error ... at
  // pgm-ctr" line is joined to the next by ": "; later advice is dropped; and a report without any
  // progress before it is taken as it stands.
  const Case cases[] = {
      {"Sending autobaud ping...Bad response..\n\nComs retry limit exceeded, exiting\nThe chip "
       "never answered.\n",
       "Coms retry limit exceeded, exiting"},
      {"Erasing Block 0...\nProgramming...Byte would not program on .HEX file line  4 \n",
       "Byte would not program on .HEX file line 4"},
      {"Programming.......\nError 57 at pgm-ctr: 406\nThe serial port /dev/s1 went away.\nPlug it "
       "in.\n",
       "Error 57 at pgm-ctr: 406: The serial port /dev/s1 went away."},
      {"Opening /dev/s5: 57600,N,8,1..._\nError 68 at pgm-ctr: 102\nThere is no serial port "
       "/dev/s5.\n",
       "Error 68 at pgm-ctr: 102: There is no serial port /dev/s5."},
      {"Sending autobaud ping..._There was a timeout on the serial port -\n  check that\n",
       "There was a timeout on the serial port -"},
      {"Unknown option --bogus: romsend --help lists the options\n",
       "Unknown option --bogus: romsend --help lists the options"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unwrapped);
    EXPECT_EQ(failureLine(c.unwrapped), c.line);
  }
}

}  // namespace
}  // namespace romsend
