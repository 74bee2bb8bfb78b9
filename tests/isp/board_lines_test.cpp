// The board's lines over whole runs, on the virtual clock: a three-wire
// cable, a board whose DTR and RTS drive the chip's RST and PSEN, the
// sequences that enter the loader and start the program, and their refusals.

#include "run/board_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "download_fixture.h"
#include "run/run_error.h"
#include "scripted_serial_device.h"
#include "serial/serial_port.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::Download;
using testing::smallHex;

const std::string words = "to com2 at 57600 baud at 11.0592Mhz";

const std::string typicalRun = testing::openingLines +
                               "Sending autobaud ping...Sending Crystal freq...Erasing Block 0...\n"
                               "Programming.......\n"
                               "Reading Boot...Reading Status...Download successfully completed\n";

const std::string timeoutLines =
    "There was a timeout on the serial port -\n"
    "  check that the target is properly connected,\n"
    "  (especially check that the handshake lines are at their\n"
    "   proper levels or are looped back CTS--RTS, DTR--DSR--DCD)\n"
    "  or, for a three-wire cable (TxD, RxD and ground only), give --no-handshake\n";

sim::PinWiring wiring(sim::PcLine rst, sim::PcLine psen, bool inverted) {
  return {sim::PinDrive{rst, inverted}, sim::PinDrive{psen, inverted}};
}

// DTR on RST and RTS on PSEN, a raised line putting its pin high: raising
// DTR holds the chip in reset.
const sim::PinWiring dtrRtsBoard = wiring(sim::PcLine::dtr, sim::PcLine::rts, false);

using Changes = std::vector<sim::LineChange>;

// `count` changes (all from `first` on, unless given), with their times
// counted from `from`.
Changes changesFrom(const sim::SimulatedTarget& target, std::size_t first, Clock::Duration from,
                    std::size_t count = SIZE_MAX) {
  Changes changes;
  const std::size_t size = target.lineChanges().size();
  const std::size_t end = count == SIZE_MAX ? size : std::min(size, first + count);
  for (std::size_t i = first; i < end; ++i) {
    sim::LineChange change = target.lineChanges()[i];
    change.at -= from;
    changes.push_back(change);
  }
  return changes;
}

// What --board=dtr-rts does to the lines: the open raises neither, the
// enter sequence dtr,-rts,-dtr,rts at 100 ms a step; the leave sequence
// rts,dtr,-dtr, then the close.
const Changes dtrRtsEnter = {{0ms, false, false},
                             {0ms, true, false},
                             {100ms, true, false},
                             {200ms, false, false},
                             {300ms, false, true}};
const Changes dtrRtsLeave = {
    {0ms, false, true}, {100ms, true, true}, {200ms, false, true}, {300ms, false, false}};

void expectEnterAndLeave(const sim::SimulatedTarget& target, const Changes& enter,
                         const Changes& leave) {
  const auto& all = target.lineChanges();
  ASSERT_EQ(all.size(), enter.size() + leave.size());
  EXPECT_EQ(changesFrom(target, 0, all.front().at, enter.size()), enter);
  const std::size_t leaving = enter.size();
  EXPECT_EQ(changesFrom(target, leaving, all[leaving].at), leave);
}

TEST(BoardLines, ABoardHeldInResetByDtrStaysSilentToTheRetryLimit) {
  Download d;
  d.target.setWiring(dtrRtsBoard);
  const auto result = d.run(words);
  std::string expected = testing::openingLines;
  for (int i = 0; i < 10; ++i) expected += "Sending autobaud ping...Bad response..\n";
  expected += "\nComs retry limit exceeded, exiting\n" + testing::unansweredPingAdvice("com2");
  EXPECT_EQ(result.transcript, expected);
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_EQ(d.linesSent(), "UUUUUUUUUU");
  EXPECT_EQ(d.target.loader().uReceived(), 0u);  // none of them reached the chip
  EXPECT_EQ(d.target.lineChanges().front(), (sim::LineChange{0ms, true, true}));
  EXPECT_EQ(d.target.userProgramStarts(), 0u);
}

TEST(BoardLines, WithItsWiringTheBoardDownloadsAndThenRunsTheNewProgram) {
  // A new chip (status FF) and one set to run already.
  for (const std::uint8_t status : {0xFF, 0x00}) {
    SCOPED_TRACE(static_cast<int>(status));
    auto config = Download::ready();
    config.status = status;
    Download d(config);
    d.target.setWiring(dtrRtsBoard);
    const auto result = d.run(words + " --board=dtr-rts");
    EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
    EXPECT_TRUE(result.transcript.ends_with("Download successfully completed\n"));
    testing::expectFlashHolds(d.target, smallHex);
    EXPECT_EQ(d.target.loader().status(), 0x00);
    EXPECT_EQ(d.target.chipState(), sim::ChipState::userProgram);
    EXPECT_EQ(d.target.userProgramStarts(), 1u);
    expectEnterAndLeave(d.target, dtrRtsEnter, dtrRtsLeave);
    // The ping goes right after the enter sequence, the leave sequence right
    // after the last answer's CR has come (its LF may still be on the wire).
    EXPECT_EQ(d.target.written().front().writtenAt, 400ms);
    const auto leaving = d.target.lineChanges()[dtrRtsEnter.size()].at;
    const auto lastArrival = d.target.sent().back().arrivesAt;
    EXPECT_GE(leaving + sim::characterTime(57600), lastArrival);
    EXPECT_LE(leaving, lastArrival);
  }
}

// Each named wiring against a board wired so; an inverting one holds the
// chip in reset again once the port has closed and its lines have dropped.
TEST(BoardLines, EachNamedWiringEntersTheLoaderAndStartsTheProgram) {
  struct Case {
    const char* name;
    sim::PinWiring board;
    sim::ChipState afterTheClose;
  };
  const Case cases[] = {
      {"dtr-rts", dtrRtsBoard, sim::ChipState::userProgram},
      {"dtr-rts-inverted", wiring(sim::PcLine::dtr, sim::PcLine::rts, true),
       sim::ChipState::inReset},
      {"rts-dtr", wiring(sim::PcLine::rts, sim::PcLine::dtr, false), sim::ChipState::userProgram},
      {"RTS-DTR-inverted", wiring(sim::PcLine::rts, sim::PcLine::dtr, true),
       sim::ChipState::inReset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Download d;
    d.target.setWiring(c.board);
    const auto result = d.run(words + " --board=" + c.name);
    EXPECT_EQ(result.transcript, typicalRun);
    EXPECT_EQ(result.exitStatus, exitSuccess);
    EXPECT_EQ(d.target.userProgramStarts(), 1u);
    EXPECT_EQ(d.target.chipState(), c.afterTheClose);
  }
}

// A board no name covers: raised DTR holds RST high, raised RTS pulls PSEN
// low. The sequences of the README's example start its program.
TEST(BoardLines, OwnSequencesServeABoardThatNoNameCovers) {
  Download d;
  d.target.setWiring(
      {sim::PinDrive{sim::PcLine::dtr, false}, sim::PinDrive{sim::PcLine::rts, true}});
  // Its lines dropped, the board has been running its program since power-on.
  ASSERT_EQ(d.target.userProgramStarts(), 1u);
  const auto result =
      d.command("--info com2 at 57600 baud --enter=rts,dtr,-dtr,50,-rts --leave=dtr,-dtr");
  EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
  EXPECT_EQ(d.target.userProgramStarts(), 2u);
  EXPECT_EQ(d.target.chipState(), sim::ChipState::userProgram);
  EXPECT_EQ(d.target.written().front().writtenAt, 350ms);
}

TEST(BoardLines, AThreeWireCableDownloadsWithNoHandshake) {
  Download d;
  d.target.setModemStatus({false, false});
  const auto result = d.run(words + " --no-handshake");
  EXPECT_EQ(result.transcript, typicalRun);
  EXPECT_EQ(result.exitStatus, exitSuccess);
  testing::expectFlashHolds(d.target, smallHex);
  // Everything else as before: both lines raised at the open, dropped at
  // the close.
  EXPECT_EQ(d.target.lineChanges(), (Changes{{0ms, true, true}, {d.clock.now(), false, false}}));
}

TEST(BoardLines, WithoutItTheTimeOutNamesTheOption) {
  Download d;
  d.target.setModemStatus({false, false});
  const auto result = d.run(words);
  EXPECT_EQ(result.transcript,
            "\nRomsend MYFILE.HEX to com2 at 57600 baud for P89C51RD+ at 11.0592 Mhz\n"
            "Opening file...Opening com2: 57600,N,8,1..._\n" +
                timeoutLines);
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_EQ(d.linesSent(), "");
}

// A line a sequence drives belongs to the board: it is not raised at the
// open, and its partner (DSR of DTR, CTS of RTS) is not awaited.
TEST(BoardLines, TheLinesASequenceNamesAreNeitherRaisedNorAwaited) {
  struct Case {
    const char* options;
    ModemStatus lines;  // CTS, DSR
    bool opens;         // else the time-out
    bool dtr, rts;      // as the open leaves them
  };
  const Case cases[] = {
      {"--enter=dtr,-dtr", {true, false}, true, false, true},
      {"--enter=dtr,-dtr", {false, true}, false, false, true},
      {"--leave=rts", {false, true}, true, true, false},
      {"--leave=rts", {true, false}, false, true, false},
      {"--enter=dtr --leave=rts", {false, false}, true, false, false},
      {"--board=rts-dtr", {false, false}, true, false, false},
      {"--no-handshake --enter=rts", {false, false}, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    VirtualClock clock;
    sim::SimulatedTarget target(clock, Download::ready());
    target.setModemStatus(c.lines);
    testing::TempDir dir;
    const auto result = testing::runWith(std::string("--info com2 at 57600 baud ") + c.options,
                                         dir.path(), target, clock);
    EXPECT_EQ(result.transcript.find("There was a timeout") == std::string::npos, c.opens)
        << result.transcript;
    EXPECT_EQ(result.exitStatus, c.opens ? exitSuccess : exitFailure);
    ASSERT_FALSE(target.lineChanges().empty());
    EXPECT_EQ(target.lineChanges().front(), (sim::LineChange{0ms, c.dtr, c.rts}));
  }
}

TEST(BoardLines, AnExplicitEnterOrLeaveTakesThePlaceOfTheBoardsOwn) {
  Download d;
  d.target.setWiring(dtrRtsBoard);
  const auto result = d.run(words + " --board=dtr-rts --enter=dtr,-rts,20,-dtr,5,rts,0");
  EXPECT_EQ(result.transcript, typicalRun);
  expectEnterAndLeave(d.target,
                      {{0ms, false, false},
                       {0ms, true, false},
                       {100ms, true, false},
                       {120ms, false, false},
                       {125ms, false, true}},
                      dtrRtsLeave);
  EXPECT_EQ(d.target.written().front().writtenAt, 125ms);
  EXPECT_EQ(d.target.userProgramStarts(), 1u);

  Download own;
  own.target.setWiring(dtrRtsBoard);
  own.run(words + " --leave=rts,dtr,-dtr,0 --board=dtr-rts");
  expectEnterAndLeave(
      own.target, dtrRtsEnter,
      {{0ms, false, true}, {100ms, true, true}, {200ms, false, true}, {200ms, false, false}});
}

// Every job that opens a port takes the options, runs the enter sequence
// right after the open and the leave sequence before the close.
TEST(BoardLines, EveryJobThatOpensThePortTakesThem) {
  struct Case {
    std::string tail;
    bool startsTheProgram;  // an erased chip (status FF) enters its loader again
  };
  const Case cases[] = {
      {"MYFILE.HEX " + words, true},
      {"--info com2 at 57600 baud", true},
      {"--erase-all com2 at 57600 baud", false},
      {"--compare MYFILE.HEX com2 at 57600 baud", true},
      {"--read OUT.HEX com2 at 57600 baud --range=0000-00FF", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    auto config = Download::ready();
    config.flash = sim::flashFromHex(smallHex);  // so that --compare agrees
    Download d(config);
    d.target.setWiring(dtrRtsBoard);
    d.target.setModemStatus({false, false});
    const auto result = d.command(c.tail + " --board=dtr-rts --no-handshake");
    EXPECT_EQ(result.exitStatus, exitSuccess) << result.transcript;
    expectEnterAndLeave(d.target, dtrRtsEnter, dtrRtsLeave);
    EXPECT_EQ(d.target.written().front().writtenAt, 400ms);
    EXPECT_EQ(d.target.userProgramStarts(), c.startsTheProgram ? 1u : 0u);
  }
}

TEST(BoardLines, ABadSequenceOrBoardIsRefusedBeforeThePortOpens) {
  const std::string help =
      "Steps, separated by commas: dtr, rts (raise the line), -dtr, -rts (drop it),\n"
      "or a pause in milliseconds, 0 to 60000 (100 after a line step by default).\n";
  struct Case {
    std::string tail;
    std::string transcript;
  };
  const Case cases[] = {
      {"MYFILE.HEX com2 --enter=rts,dtx",
       "Bad line sequence: --enter=rts,dtx\n"
       "                               ^^^\n" +
           help},
      {"--info --leave=dtr,,rts com2",
       "Bad line sequence: --leave=dtr,,rts\n"
       "                               ^\n" +
           help},
      {"--erase-all --enter=-dtr,70000",
       "Bad line sequence: --enter=-dtr,70000\n"
       "                                ^^^^^\n" +
           help},
      // The board is known; the sequence that takes the place of its own is not.
      {"--compare MYFILE.HEX --board=dtr-rts --leave=dtr:50",
       "Bad line sequence: --leave=dtr:50\n"
       "                           ^^^^^^\n" +
           help},
      {"--read OUT.HEX --enter=dtr, com2",
       "Bad line sequence: --enter=dtr,\n"
       "                               ^\n" +
           help},
      {"MYFILE.HEX --board=max232",
       "Unknown board wiring: --board=max232\n"
       "The wirings romsend knows: dtr-rts, dtr-rts-inverted, rts-dtr, rts-dtr-inverted\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    Download d;
    testing::ScriptedSerialDevice device(d.clock);
    d.device = &device;
    const auto result = d.command(c.tail);
    EXPECT_EQ(result.transcript, c.transcript);
    EXPECT_EQ(result.exitStatus, exitFailure);
    EXPECT_EQ(device.openCount(), 0);
    EXPECT_TRUE(device.lineChanges().empty());
  }
}

TEST(BoardLines, ABreakDuringTheLeaveSequenceEndsItAtOnce) {
  // When the leave sequence begins, without a break.
  Download measured;
  measured.target.setWiring(dtrRtsBoard);
  measured.run(words + " --board=dtr-rts");
  const auto leaving = measured.target.lineChanges()[dtrRtsEnter.size()].at;

  Download d;
  d.target.setWiring(dtrRtsBoard);
  d.breakKey.requestAt(d.clock, leaving + 150ms, 2);
  const auto result = d.run(words + " --board=dtr-rts");
  EXPECT_EQ(result.exitStatus, exitSignalBase + 2);
  // The result stands before the board is reset, and the cut is told.
  EXPECT_TRUE(result.transcript.ends_with(
      "Reading Boot...Reading Status...Download successfully completed\n"
      "The break cut the leave sequence short: the port closes, DTR and RTS drop.\n"
      "On a board that inverts them, that holds the chip in reset.\n"))
      << result.transcript;
  testing::expectFlashHolds(d.target, testing::smallHex);
  EXPECT_EQ(changesFrom(d.target, dtrRtsEnter.size(), leaving),
            (Changes{{0ms, false, true}, {100ms, true, true}, {200ms, false, false}}));
  EXPECT_FALSE(d.target.isOpen());
}

// The read-out is written before the leave sequence begins: a break in a
// long sequence cuts only the sequence.
TEST(BoardLines, ABreakDuringALongLeaveSequenceKeepsTheFileRead) {
  const std::string tail = "--read OUT.HEX " + words + " --range=0000-00FF --leave=dtr,5000";
  Download measured;
  measured.command(tail);
  // The leave sequence's DTR, then the close's drop 5 s later.
  const auto& changes = measured.target.lineChanges();
  ASSERT_GE(changes.size(), 2u);
  const auto leaving = changes[changes.size() - 2].at;
  ASSERT_EQ(changes.back().at - leaving, 5s);

  Download d;
  d.breakKey.requestAt(d.clock, leaving + 2s, 2);
  const auto result = d.command(tail);
  EXPECT_EQ(result.exitStatus, exitSignalBase + 2);
  EXPECT_TRUE(result.transcript.ends_with(
      "Flash 0000-00FF (256 bytes) written to OUT.HEX\n"
      "The break cut the leave sequence short: the port closes, DTR and RTS drop.\n"
      "On a board that inverts them, that holds the chip in reset.\n"))
      << result.transcript;
  EXPECT_EQ(testing::readFile(d.dir.path() / "OUT.HEX"), testing::readFile(measured.dir.path() / "OUT.HEX"));
  // Cut at once, not after the 5 s.
  EXPECT_LT(d.clock.now(), leaving + 2s + 200ms);
}

TEST(BoardLines, AfterABreakOrWithThePortGoneTheLeaveSequenceIsSkipped) {
  Download interrupted;
  interrupted.target.setWiring(dtrRtsBoard);
  interrupted.breakKey.requestAt(interrupted.clock, 420ms, 2);
  const auto stopped = interrupted.run(words + " --board=dtr-rts");
  EXPECT_EQ(stopped.exitStatus, exitSignalBase + 2);
  // The enter sequence, then only the close: the chip stays in its loader.
  Changes expected = dtrRtsEnter;
  expected.push_back({interrupted.clock.now(), false, false});
  EXPECT_EQ(changesFrom(interrupted.target, 0, 0ms), expected);
  EXPECT_EQ(interrupted.target.chipState(), sim::ChipState::loader);
  // What the lines do as the port closes is told all the same.
  EXPECT_TRUE(stopped.transcript.ends_with(
      "The break cut the leave sequence short: the port closes, DTR and RTS drop.\n"
      "On a board that inverts them, that holds the chip in reset.\n"))
      << stopped.transcript;

  Download unplugged;
  unplugged.target.setWiring(dtrRtsBoard);
  unplugged.target.unplugAfterRecord(3);
  const auto lost = unplugged.run(words + " --board=dtr-rts");
  EXPECT_EQ(lost.exitStatus, exitFailure);
  EXPECT_NE(lost.transcript.find("Error 57 at pgm-ctr:"), std::string::npos) << lost.transcript;
  EXPECT_EQ(unplugged.target.lineChanges().size(), dtrRtsEnter.size() + 1);
  EXPECT_EQ(unplugged.target.userProgramStarts(), 0u);
}

// Failures end the job as successes do: the leave sequence runs before the
// port closes.
TEST(BoardLines, AFailedJobLeavesTheLoaderToo) {
  auto config = Download::ready();
  config.faults.replyX = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Download d(config);
  d.target.setWiring(dtrRtsBoard);
  const auto result = d.run(words + " --board=dtr-rts");
  EXPECT_EQ(result.exitStatus, exitFailure);
  EXPECT_TRUE(result.transcript.ends_with("Coms retry limit exceeded, exiting\n"));
  expectEnterAndLeave(d.target, dtrRtsEnter, dtrRtsLeave);
}

}  // namespace
}  // namespace romsend
