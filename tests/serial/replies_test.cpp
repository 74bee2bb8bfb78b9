// Collecting the target's replies on the virtual clock: the harvest rule of
// waitResponse, its 54 polls, and the pauses and read of readReply.

#include "serial/replies.h"

#include <gtest/gtest.h>

#include <string>

#include "scripted_run.h"
#include "serial_fixture.h"

namespace romsend {
namespace {

using namespace std::chrono_literals;
using testing::insideTick;

using WaitResponseTest = testing::OpenPortTest;

// A wait with no command before it still leaves the answer its time on the
// line: five characters ("X" CR LF CR LF) at 9600 baud.
const Clock::Duration answerTime = 5 * 1'041'667ns;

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
  EXPECT_EQ(clock.now(), tickStart(7 + 54) + answerTime);
}

// The wait ends the moment the reply is complete: a reply character and
// the line end behind it, or a reply character and a quiet line. Anything
// else passes it over, and a silent line ends at the 54th tick and the
// answer's line time.
TEST_F(WaitResponseTest, TheReplyIsCompleteAtItsLineEndOrAfterAQuietTime) {
  const Clock::Duration c = run.port.characterTime();  // at 9600 baud
  const Clock::Duration quiet = 3 * c;
  const Clock::Duration t3 = insideTick(3);
  const Clock::Duration t10 = insideTick(10);
  const Clock::Duration timeOut = tickStart(54) + answerTime;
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
      {"full stop and CR: the LF is not awaited", ".\r", nullptr, {}, ".", t3},
      {"full stop, LF", ".\n", nullptr, {}, ".", t3},
      {"X", "X\r\n", nullptr, {}, "X", t3},
      {"R alone", "R", nullptr, {}, "R", t3 + quiet},
      {"U alone, as the autobaud answers", "U", nullptr, {}, "U", t3 + quiet},
      {"echo then full stop", ":0200000507025A\r.\r\n", nullptr, {}, ".", t3},
      {"full stop then another character", ".A", nullptr, {}, "", timeOut},
      {"another character inside the quiet time", ".", "A", 2 * c, "", timeOut},
      {"full stop then another, a full stop later", ".A", ".\r\n", t10 - t3, ".", t10},
      {"full stop then a NUL", std::string(".\0", 2), nullptr, {}, "", timeOut},
      {"lower case x", "x", nullptr, {}, "", timeOut},
      {"hexadecimal digits and colon", ":0F", nullptr, {}, "", timeOut},
      {"line ends only", "\r\n", nullptr, {}, "", timeOut},
      {"P from a chip whose security bits forbid a write", "P\r\n", "X", t10 - t3, "P", t3},
      {"L likewise", "L\r\n", nullptr, {}, "L", t3},
  };
  for (const auto& k : cases) {
    testing::ScriptedRun fresh(9600);
    fresh.device.deliverAt(t3, k.arrives);
    if (k.later) fresh.device.deliverAt(t3 + k.laterOffset, k.later);
    waitResponse(fresh.run);
    EXPECT_EQ(fresh.run.responseChar, k.responseChar) << k.name;
    EXPECT_EQ(fresh.clock.now(), k.returnsAt) << k.name;
    EXPECT_EQ(fresh.out.text(), "") << k.name;
  }
}

TEST_F(WaitResponseTest, TheQuietTimeIsThreeCharactersAndAtLeastTwoMilliseconds) {
  const std::pair<float, Clock::Duration> rates[] = {
      {1200, 25'000'002ns}, {9600, 3'125'001ns}, {57600, 2ms}, {115200, 2ms}};
  for (const auto& [baud, quiet] : rates) {
    testing::ScriptedRun fresh(baud);
    fresh.device.deliverAt(1ms, "U");
    waitResponse(fresh.run);
    EXPECT_EQ(fresh.run.responseChar, "U") << baud;
    EXPECT_EQ(fresh.clock.now(), 1ms + quiet) << baud;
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
  waitResponse(run, {.sent = echo.size() + 1, .echo = echo.size()});
  EXPECT_EQ(run.responseChar, ".");
  EXPECT_EQ(clock.now(), end);
  EXPECT_EQ(transcript(), "");
}

TEST_F(WaitResponseTest, ALongerWaitForASlowCommand) {
  device.deliverAt(6s, ".\r\n");
  waitResponse(run, {.ticks = 546});  // 30 s of ticks
  EXPECT_EQ(run.responseChar, ".");
  EXPECT_EQ(clock.now(), 6s);
  waitResponse(run, {.ticks = 546});
  EXPECT_EQ(run.responseChar, "");
  EXPECT_EQ(clock.now(), tickStart(tickAt(6s) + 546) + answerTime);
}

TEST_F(WaitResponseTest, AfterTheLastPollTheLastTicksCharacterStands) {
  device.deliverAt(insideTick(20), "A");
  device.deliverAt(insideTick(53), "Z\r\n");
  run.responseChar = "stale";
  waitResponse(run);
  EXPECT_EQ(run.responseChar, "Z");
  EXPECT_EQ(clock.now(), tickStart(54) + answerTime);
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
  EXPECT_EQ(transcript(), "Programming..._\nError 69 at pgm-ctr: 501\ncom1 sent more than romsend could take while it waited for one answer.\n"
            "Something floods the line: reset the chip into its boot loader, check the rate.\n");
}

// The wait after a read command: the record (15 characters) and its CR go
// out, the loader echoes the record and answers "HH." CR LF.
const AnswerWait readWait{.sent = 16, .echo = 15};

// readReply takes the answer as it arrives: the echo, then the value up to
// the line end behind it, and no more.
TEST(ReadReplyTiming, TheAnswerIsTakenAsItArrives) {
  const std::string answer = ":020000050702F0FC.";
  for (const float baud : {9600.0f, 115200.0f}) {
    testing::ScriptedRun fresh(baud);
    VirtualClock& clock = fresh.clock;
    testing::ScriptedSerialDevice& target = fresh.device;
    testing::CapturedConsole& out = fresh.out;
    romsend::Run& run = fresh.run;
    const Clock::Duration c = run.port.characterTime();
    const std::string line = answer + "\r\n";
    for (std::size_t i = 0; i < line.size(); ++i) {
      target.deliverAt((static_cast<std::int64_t>(i) + 2) * c, line.substr(i, 1));
    }
    target.deliverAt((static_cast<std::int64_t>(line.size()) + 10) * c, ":next");
    EXPECT_TRUE(readReply(run, readWait)) << baud;
    EXPECT_EQ(run.readBuffer, answer + "\r") << baud;
    EXPECT_EQ(run.responseChar, ".") << baud;
    EXPECT_EQ(clock.now(), (static_cast<std::int64_t>(answer.size()) + 2) * c) << baud;
    EXPECT_EQ(target.undelivered(), 6u) << baud;  // the LF and what came later
    EXPECT_EQ(out.text(), "") << baud;
  }
}

// The bound is the 54 ticks and the time the record, its echo and the
// answer take on the line: at 75 baud those 36 characters alone take 4.8 s.
TEST(ReadReplyTiming, TheBoundIsTheTicksAndTheLineTimeOfRecordEchoAndAnswer) {
  for (const unsigned baud : supportedBaudRates) {
    testing::ScriptedRun fresh(static_cast<float>(baud));
    VirtualClock& clock = fresh.clock;
    testing::ScriptedSerialDevice& target = fresh.device;
    testing::CapturedConsole& out = fresh.out;
    romsend::Run& run = fresh.run;
    target.deliver(":020000050701F1");  // the echo, and never the value
    EXPECT_FALSE(readReply(run, readWait)) << baud;
    const Clock::Duration lineTime = 36 * std::chrono::nanoseconds(10'000'000'000LL / baud);
    EXPECT_GE(clock.now(), tickStart(54) + lineTime) << baud;
    EXPECT_LT(clock.now(), tickStart(54) + lineTime + 1ms) << baud;
    EXPECT_EQ(run.readBuffer, ":020000050701F1") << baud;
    EXPECT_EQ(out.text(), "") << baud;
  }
}

using ReadReplyTest = testing::OpenPortTest;

TEST_F(ReadReplyTest, WhatStandsAroundTheAnswerIsKeptUpToItsLineEnd) {
  // A line feed left by the answer before, noise, the echo, the value, and
  // more noise behind the line end.
  device.deliver("\n#:020000050702F0FC.\r\n#");
  EXPECT_TRUE(readReply(run, readWait));
  EXPECT_EQ(run.readBuffer, "\n#:020000050702F0FC.\r");
  EXPECT_EQ(run.responseChar, ".");
}

TEST_F(ReadReplyTest, LineEndsInsideTheEchoDoNotEndTheAnswer) {
  device.deliver("\r\n:0200000507\r\n02F0FC.\r\n");
  EXPECT_TRUE(readReply(run, readWait));
  EXPECT_EQ(run.readBuffer, "\r\n:0200000507\r\n02F0FC.\r");
  EXPECT_EQ(run.responseChar, ".");
}

TEST_F(ReadReplyTest, TheReadWaitsForCharactersStillOnTheirWay) {
  device.deliver(":0200");
  device.deliverAt(insideTick(30), "000507");
  device.deliverAt(insideTick(53), "02F0FC.\r\n");
  EXPECT_TRUE(readReply(run, readWait));
  EXPECT_EQ(run.readBuffer, ":020000050702F0FC.\r");
  EXPECT_EQ(clock.now(), insideTick(53));
  EXPECT_EQ(transcript(), "");
}

TEST_F(ReadReplyTest, ADamagedCharacterIsMarkedAndCountedAndTheReadGoesOn) {
  // The sixth character of the echo arrives damaged: it is dropped, but
  // still counts as one of the echo's, so the value is found behind it.
  run.console.printText("Reading boot vector...");
  device.deliver(":0200");
  device.damageAt(insideTick(2));
  device.deliverAt(insideTick(3), "00050702F0FC.\r\n");
  EXPECT_TRUE(readReply(run, readWait));
  EXPECT_EQ(run.readBuffer, ":020000050702F0FC.\r");
  EXPECT_EQ(transcript(), "Reading boot vector..._");
  EXPECT_FALSE(run.serialErrorHandler.inForce);
}

TEST_F(ReadReplyTest, AnAnswerWithoutItsLineEndIsShortAtTheBound) {
  device.deliver(":020000050702F0FC");
  const Clock::Duration bound = answerDeadline(run.port, readWait);
  EXPECT_FALSE(readReply(run, readWait));
  EXPECT_EQ(run.readBuffer, ":020000050702F0FC");
  EXPECT_EQ(clock.now(), bound);
  EXPECT_EQ(transcript(), "");
  EXPECT_TRUE(run.port.isOpen());  // the caller decides
}

TEST_F(ReadReplyTest, AFloodDuringTheAnswerGoesToTheFatalReport) {
  device.deliver(std::string(300, '0'));
  EXPECT_EQ(runToEnd([&] { readReply(run, readWait); }), exitFailure);
  EXPECT_EQ(transcript(), "_\nError 69 at pgm-ctr: 502\ncom1 sent more than romsend could take while it waited for one answer.\n"
            "Something floods the line: reset the chip into its boot loader, check the rate.\n");
}

}  // namespace
}  // namespace romsend
