// Collecting the target's replies on the virtual clock: the harvest rule of
// waitResponse, its 54 polls, and the pauses and read of readReply.

#include "serial/replies.h"

#include <gtest/gtest.h>

#include <string>

#include "serial_fixture.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::insideTick;

using WaitResponseTest = testing::OpenPortTest;

TEST_F(WaitResponseTest, AReplyAlreadyWaitingIsFoundWithoutAnyPause) {
  device.deliver(":0100000002FD.\r\n");
  waitResponse(run);
  EXPECT_EQ(run.responseChar, ".");
  EXPECT_EQ(clock.now(), 0ns);
  EXPECT_TRUE(run.port.receiveBufferEmpty());
}

TEST_F(WaitResponseTest, ASilentTargetCosts54PausesAndLeavesNoResponse) {
  clock.sleepUntil(insideTick(7));  // pauses count from the call, whatever the phase
  waitResponse(run);
  EXPECT_EQ(run.responseChar, "");
  EXPECT_EQ(clock.now(), tickStart(7 + 54));
}

// What one poll harvests decides by its last character other than CR and LF.
TEST_F(WaitResponseTest, HarvestRule) {
  struct Case {
    const char* name;
    std::string arrives;         // inside tick 3
    const char* later;           // inside tick 10, or null
    std::string responseChar;    // when waitResponse returns
    std::int64_t returnsAtTick;  // 4 = the poll after tick 3
  };
  const Case cases[] = {
      {"full stop, CR, LF", ".\r\n", nullptr, ".", 4},
      {"X", "X\r\n", nullptr, "X", 4},
      {"R", "R", nullptr, "R", 4},
      {"U", "U", nullptr, "U", 4},
      {"echo then full stop", ":0200000507025A\r.\r\n", nullptr, ".", 4},
      {"full stop then another character", ".A", nullptr, "", 54},
      {"full stop then another, then a full stop later", ".A", ".\r\n", ".", 11},
      {"full stop then a NUL", std::string(".\0", 2), nullptr, "", 54},
      {"lower case x", "x", nullptr, "", 54},
      {"hexadecimal digits and colon", ":0F", nullptr, "", 54},
      {"line ends only", "\r\n", nullptr, "", 54},
      {"P from a secured chip", "P\r\n", "X", "X", 11},
  };
  for (const auto& c : cases) {
    VirtualClock fresh;
    testing::ScriptedSerialDevice target(fresh);
    testing::CapturedConsole out;
    RunEnvironment env{out, noBreak, files, fresh, target};
    romsend::Run r(env);
    r.port.openPort("com1: 9600,N,8,1", 599);
    target.deliverAt(insideTick(3), c.arrives);
    if (c.later) target.deliverAt(insideTick(10), c.later);
    waitResponse(r);
    EXPECT_EQ(r.responseChar, c.responseChar) << c.name;
    EXPECT_EQ(fresh.now(), tickStart(c.returnsAtTick)) << c.name;
    EXPECT_EQ(out.text(), "") << c.name;
  }
}

TEST_F(WaitResponseTest, AfterTheLastPollTheLastTicksCharacterStands) {
  device.deliverAt(insideTick(20), "A");
  device.deliverAt(insideTick(53), "Z\r\n");
  run.responseChar = "stale";
  waitResponse(run);
  EXPECT_EQ(run.responseChar, "Z");
  EXPECT_EQ(clock.now(), tickStart(54));
}

TEST_F(WaitResponseTest, DrainInputKeepsTheLastCharacterOtherThanLineEnds) {
  run.responseChar = "U";
  drainInput(run);
  EXPECT_EQ(run.responseChar, "");  // emptied when nothing came
  device.deliver(std::string("ab\xFF\r\n", 5));
  drainInput(run);
  EXPECT_EQ(run.responseChar, "\xFF");
  EXPECT_TRUE(run.port.receiveBufferEmpty());
}

TEST_F(WaitResponseTest, AFramingErrorDuringAReplyMarksTheLineAndTheReadGoesOn) {
  run.console.printText("Sending autobaud ping...");
  device.deliverAt(insideTick(2), "U");
  device.damageAt(insideTick(2));
  device.deliverAt(insideTick(2), "\r\n");
  waitResponse(run);
  EXPECT_EQ(run.responseChar, "U");
  EXPECT_EQ(clock.now(), tickStart(3));
  EXPECT_EQ(transcript(), "Sending autobaud ping..._");
  EXPECT_FALSE(run.serialErrorHandler.inForce);
}

TEST_F(WaitResponseTest, ErrorsSpreadOverAReplyEachGetTheirMark) {
  device.deliverAt(insideTick(1), "A");
  device.damageAt(insideTick(1));
  device.deliverAt(insideTick(1), "B");
  device.damageAt(insideTick(1));
  device.deliverAt(insideTick(1), ".\r\n");
  waitResponse(run);
  EXPECT_EQ(run.responseChar, ".");
  EXPECT_EQ(transcript(), "_");  // one pending error however many came at once
  device.deliverAt(insideTick(4), "A");
  device.damageAt(insideTick(5));
  device.deliverAt(insideTick(6), "B");
  device.damageAt(insideTick(7));
  device.deliverAt(insideTick(8), ".");
  waitResponse(run);
  EXPECT_EQ(transcript(), "___");
}

TEST_F(WaitResponseTest, AnOverflowIsMarkedAndGoesToTheFatalReport) {
  run.console.printText("Programming...");
  device.deliverAt(insideTick(1), std::string(300, 'a'));
  EXPECT_EQ(runToEnd([&] { waitResponse(run); }), exitFailure);
  EXPECT_EQ(transcript(), "Programming..._\nError 69 at pgm-ctr: 501");
}

// readReply at 9600 baud: the looks at the buffer decide how long it pauses.
TEST(ReadReplyPauses, FiveTwoOrOneTickAt9600Baud) {
  const std::string answer = ":020000050702F0FC.";
  struct Case {
    const char* name;
    std::int64_t firstArrivesInTick;  // -1: already there at the call
    std::int64_t endsAtTick;
  };
  const Case cases[] = {
      {"nothing before the second look", 2, 5},
      {"first character during the first pause", 0, 2},
      {"answer started before the call", -1, 1},
  };
  for (const auto& c : cases) {
    VirtualClock clock;
    testing::ScriptedSerialDevice target(clock);
    testing::CapturedConsole out;
    NoBreak noBreak;
    PosixFileSystem files;
    RunEnvironment env{out, noBreak, files, clock, target};
    romsend::Run run(env);
    run.port.openPort("com1: 9600,N,8,1", 599);
    if (c.firstArrivesInTick < 0) {
      target.deliver(answer.substr(0, 1));
      target.deliverAt(insideTick(0), answer.substr(1) + "\r\n");
    } else {
      target.deliverAt(insideTick(c.firstArrivesInTick), answer + "\r\n");
    }
    readReply(run);
    EXPECT_EQ(run.readBuffer, answer) << c.name;
    EXPECT_EQ(run.responseChar, "") << c.name;  // only CR LF came after it
    EXPECT_EQ(clock.now(), tickStart(c.endsAtTick)) << c.name;
    EXPECT_EQ(out.text(), "") << c.name;
  }
}

// The rest of an answer takes long at slow rates: 250 / baud seconds more.
TEST(ReadReplyPauses, SlowRatesWaitForTheRestOfTheAnswer) {
  const std::pair<unsigned, std::int64_t> table[] = {
      {75, 61},  {110, 41}, {150, 30}, {300, 15},  {600, 8},   {1200, 4},  {1800, 3},
      {2400, 2}, {4800, 1}, {9600, 0}, {19200, 0}, {38400, 0}, {57600, 0}, {115200, 0},
  };
  for (const auto& [baud, ticks] : table) {
    VirtualClock clock;
    testing::ScriptedSerialDevice target(clock);
    testing::CapturedConsole out;
    NoBreak noBreak;
    PosixFileSystem files;
    RunEnvironment env{out, noBreak, files, clock, target};
    romsend::Run run(env);
    run.settings.baudRate = static_cast<float>(baud);
    run.port.openPort("com1:" + formatNumber(run.settings.baudRate) + ",N,8,1", 599);
    target.deliver(":020000050701F0FD.\r\n");  // all there at the call
    readReply(run);
    EXPECT_EQ(clock.now(), tickStart(1 + ticks)) << baud;
    EXPECT_EQ(run.readBuffer, ":020000050701F0FD.") << baud;
  }
}

using ReadReplyTest = testing::OpenPortTest;

TEST_F(ReadReplyTest, MoreThan18CharactersAreDrainedAndSetTheResponse) {
  device.deliver("0123456789ABCDEFGHIJK\r\n");
  readReply(run);
  EXPECT_EQ(run.readBuffer, "0123456789ABCDEFGH");
  EXPECT_EQ(run.responseChar, "K");
  EXPECT_TRUE(run.port.receiveBufferEmpty());
}

TEST_F(ReadReplyTest, LineEndsInsideTheAnswerAreKept) {
  device.deliver("\r\n:0200000507\r\n02F0FC.\r\n");
  readReply(run);
  EXPECT_EQ(run.readBuffer, "\r\n:0200000507\r\n02F");
  EXPECT_EQ(run.responseChar, ".");
}

TEST_F(ReadReplyTest, TheReadWaitsForCharactersStillOnTheirWay) {
  device.deliver(":0200");
  device.deliverAt(insideTick(30), "000507");
  device.deliverAt(insideTick(54), "02F0FC.\r\n");
  readReply(run);
  EXPECT_EQ(run.readBuffer, ":020000050702F0FC.");
  EXPECT_EQ(clock.now(), insideTick(54));
  EXPECT_EQ(transcript(), "");
}

TEST_F(ReadReplyTest, AnIoErrorReadsAll18AgainAndLosesWhatItHadTaken) {
  run.console.printText("Reading boot vector...");
  device.deliver(":0200");
  device.damageAt(insideTick(2));
  device.deliverAt(insideTick(5), ":020000050702F0FC.\r\n");
  readReply(run);
  EXPECT_EQ(run.readBuffer, ":020000050702F0FC.");
  EXPECT_EQ(transcript(), "Reading boot vector..._");
  EXPECT_FALSE(run.serialErrorHandler.inForce);
}

TEST_F(ReadReplyTest, AnAnswerThatNeverCompletesTimesOutAfter54TicksAndEndsTheRun) {
  run.console.printText("Reading boot vector...");
  device.deliver(":0200000507");
  EXPECT_EQ(runToEnd([&] { readReply(run); }), exitFailure);
  EXPECT_EQ(transcript(),
            "Reading boot vector..._There was a timeout on the serial port -\n"
            "  check that the target is properly connected,\n"
            "  (especially check that the handshake lines are at their\n"
            "   proper levels or are looped back CTS--RTS, DTR--DSR--DCD)\n");
  EXPECT_EQ(clock.now(), tickStart(1 + 54));  // the 1-tick pause, then the bound
  EXPECT_FALSE(run.port.isOpen());
  EXPECT_FALSE(device.isOpen());
  EXPECT_EQ(run.readBuffer, "");
}

TEST_F(ReadReplyTest, AnOverflowDuringTheAnswerGoesToTheFatalReport) {
  device.deliver(std::string(260, '0'));
  EXPECT_EQ(runToEnd([&] { readReply(run); }), exitFailure);
  EXPECT_EQ(transcript(), "_\nError 69 at pgm-ctr: 502");
}

}  // namespace
}  // namespace romsend
