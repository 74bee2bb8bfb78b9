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

TEST_F(WaitResponseTest, ASilentTargetCosts54TicksAndLeavesNoResponse) {
  clock.sleepUntil(insideTick(7));  // the ticks count from the call, whatever the phase
  waitResponse(run);
  EXPECT_EQ(run.responseChar, "");
  EXPECT_EQ(clock.now(), tickStart(7 + 54));
}

// The wait ends the moment the reply is complete: a reply character and
// the line end behind it, or a reply character and a quiet line. Anything
// else passes it over, and a silent line ends at the 54th tick.
TEST_F(WaitResponseTest, TheReplyIsCompleteAtItsLineEndOrAfterAQuietTime) {
  const Clock::Duration c = run.port.characterTime();  // at 9600 baud
  const Clock::Duration quiet = 3 * c;
  const Clock::Duration t3 = insideTick(3);
  const Clock::Duration t10 = insideTick(10);
  struct Case {
    const char* name;
    std::string arrives;  // at t3
    const char* later;    // at t3 + the offset, or null
    Clock::Duration laterOffset;
    std::string responseChar;
    Clock::Duration returnsAt;
  };
  const Case cases[] = {
      {"full stop, CR, LF", ".\r\n", nullptr, {}, ".", t3},
      {"full stop and CR: the LF is awaited", ".\r", nullptr, {}, ".", t3 + quiet},
      {"full stop, CR, then its LF", ".\r", "\n", c, ".", t3 + c},
      {"X", "X\r\n", nullptr, {}, "X", t3},
      {"R alone", "R", nullptr, {}, "R", t3 + quiet},
      {"U alone, as the autobaud answers", "U", nullptr, {}, "U", t3 + quiet},
      {"echo then full stop", ":0200000507025A\r.\r\n", nullptr, {}, ".", t3},
      {"full stop then another character", ".A", nullptr, {}, "", tickStart(54)},
      {"another character inside the quiet time", ".", "A", 2 * c, "", tickStart(54)},
      {"full stop then another, a full stop later", ".A", ".\r\n", t10 - t3, ".", t10},
      {"full stop then a NUL", std::string(".\0", 2), nullptr, {}, "", tickStart(54)},
      {"lower case x", "x", nullptr, {}, "", tickStart(54)},
      {"hexadecimal digits and colon", ":0F", nullptr, {}, "", tickStart(54)},
      {"line ends only", "\r\n", nullptr, {}, "", tickStart(54)},
      {"P from a secured chip, X later", "P\r\n", "X", t10 - t3, "X", t10 + quiet},
  };
  for (const auto& k : cases) {
    VirtualClock fresh;
    testing::ScriptedSerialDevice target(fresh);
    testing::CapturedConsole out;
    RunEnvironment env{out, noBreak, files, fresh, target};
    romsend::Run r(env);
    r.port.openPort("com1: 9600,N,8,1", 599);
    target.deliverAt(t3, k.arrives);
    if (k.later) target.deliverAt(t3 + k.laterOffset, k.later);
    waitResponse(r);
    EXPECT_EQ(r.responseChar, k.responseChar) << k.name;
    EXPECT_EQ(fresh.now(), k.returnsAt) << k.name;
    EXPECT_EQ(out.text(), "") << k.name;
  }
}

TEST_F(WaitResponseTest, TheQuietTimeIsThreeCharactersAndAtLeastTwoMilliseconds) {
  const std::pair<float, Clock::Duration> rates[] = {
      {1200, 25'000'002ns}, {9600, 3'125'001ns}, {57600, 2ms}, {115200, 2ms}};
  for (const auto& [baud, quiet] : rates) {
    VirtualClock fresh;
    testing::ScriptedSerialDevice target(fresh);
    testing::CapturedConsole out;
    RunEnvironment env{out, noBreak, files, fresh, target};
    romsend::Run r(env);
    r.port.openPort("com1:" + formatNumber(baud) + ",N,8,1", 599);
    target.deliverAt(1ms, "U");
    waitResponse(r);
    EXPECT_EQ(r.responseChar, "U") << baud;
    EXPECT_EQ(fresh.now(), 1ms + quiet) << baud;
  }
}

TEST_F(WaitResponseTest, AnEchoLongerThanTheBufferArrivingAtTheLineRateNeverOverflows) {
  // A record of 127 data bytes echoes 265 characters; they are taken as
  // they come, one character time apart.
  const Clock::Duration c = run.port.characterTime();
  const std::string echo = ":7F" + std::string(262, '0');
  for (std::size_t i = 0; i < echo.size(); ++i) {
    device.deliverAt((static_cast<std::int64_t>(i) + 1) * c, echo.substr(i, 1));
  }
  const Clock::Duration end = (static_cast<std::int64_t>(echo.size()) + 1) * c;
  device.deliverAt(end, ".\r\n");
  waitResponse(run);
  EXPECT_EQ(run.responseChar, ".");
  EXPECT_EQ(clock.now(), end);
  EXPECT_EQ(transcript(), "");
}

TEST_F(WaitResponseTest, ALongerWaitForASlowCommand) {
  device.deliverAt(6s, ".\r\n");
  waitResponse(run, 546);  // 30 s of ticks
  EXPECT_EQ(run.responseChar, ".");
  EXPECT_EQ(clock.now(), 6s);
  waitResponse(run, 546);
  EXPECT_EQ(run.responseChar, "");
  EXPECT_EQ(clock.now(), tickStart(tickAt(6s) + 546));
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
  EXPECT_EQ(clock.now(), insideTick(2));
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

// readReply takes the answer as it arrives: the 18 characters, then the
// rest up to the line feed that ends the loader's line, and no more.
TEST(ReadReplyTiming, TheAnswerIsTakenAsItArrives) {
  const std::string answer = ":020000050702F0FC.";
  for (const float baud : {9600.0f, 115200.0f}) {
    VirtualClock clock;
    testing::ScriptedSerialDevice target(clock);
    testing::CapturedConsole out;
    NoBreak noBreak;
    PosixFileSystem files;
    RunEnvironment env{out, noBreak, files, clock, target};
    romsend::Run run(env);
    run.settings.baudRate = baud;
    run.port.openPort("com1:" + formatNumber(baud) + ",N,8,1", 599);
    const Clock::Duration c = run.port.characterTime();
    const std::string line = answer + "\r\n";
    for (std::size_t i = 0; i < line.size(); ++i) {
      target.deliverAt((static_cast<std::int64_t>(i) + 2) * c, line.substr(i, 1));
    }
    target.deliverAt((static_cast<std::int64_t>(line.size()) + 10) * c, ":next");
    readReply(run);
    EXPECT_EQ(run.readBuffer, answer) << baud;
    EXPECT_EQ(run.responseChar, "") << baud;  // only CR LF came after it
    EXPECT_EQ(clock.now(), (static_cast<std::int64_t>(line.size()) + 1) * c) << baud;
    EXPECT_EQ(target.undelivered(), 5u) << baud;  // what came later is not taken
    EXPECT_EQ(out.text(), "") << baud;
  }
}

// At slow rates the answer takes long on the wire by itself: the read waits
// 54 ticks and, below 9600 baud, the time of 250 bits more.
TEST(ReadReplyTiming, SlowRatesGiveTheAnswerMoreTime) {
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
    target.deliver(":020000050701F0");  // the echo, and never the value
    try {
      readReply(run);
      ADD_FAILURE() << baud;
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exitStatus, exitFailure);
    }
    EXPECT_EQ(clock.now(), tickStart(54 + ticks)) << baud;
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
  device.deliverAt(insideTick(53), "02F0FC.\r\n");
  readReply(run);
  EXPECT_EQ(run.readBuffer, ":020000050702F0FC.");
  EXPECT_EQ(clock.now(), insideTick(53));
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
  EXPECT_EQ(clock.now(), tickStart(54));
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
