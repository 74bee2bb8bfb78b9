#include "simulated_target.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace romsend::sim {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

struct Fixture {
  explicit Fixture(LoaderConfig config = {}, ProgrammingTime timing = {})
      : target(clock, std::move(config), timing) {}

  // What has arrived by now, as text.
  std::string received() {
    std::vector<ReceivedByte> bytes;
    target.takeReceived(bytes, SIZE_MAX);
    std::string text;
    for (const auto& b : bytes) text.push_back(static_cast<char>(b.value));
    return text;
  }

  // Waits on the device until `count` characters have come or `limit` passed.
  std::string receive(std::size_t count, Clock::Duration limit = seconds(3)) {
    const auto deadline = clock.now() + limit;
    std::string text;
    while (text.size() < count && clock.now() < deadline) {
      target.waitForInput(clock, deadline);
      text += received();
    }
    return text;
  }

  VirtualClock clock;
  SimulatedTarget target;
};

TEST(SimulatedTargetTest, CharacterTimeIsTenBitTimes) {
  EXPECT_EQ(characterTime(9600), nanoseconds(1'041'667));
  EXPECT_EQ(characterTime(115200), nanoseconds(86'806));
  EXPECT_EQ(characterTime(75), nanoseconds(133'333'333));
}

TEST(SimulatedTargetTest, AutobaudAnswerIsThereAfterTwoCharacterTimesAt9600) {
  Fixture f;
  ASSERT_EQ(f.target.open("com1", 9600), DeviceOpenStatus::ok);
  ASSERT_TRUE(f.target.write("U"));
  const auto twoCharacters = 2 * characterTime(9600);  // about 2.08 ms
  f.clock.sleepUntil(twoCharacters - nanoseconds(1));
  EXPECT_EQ(f.received(), "");
  f.clock.sleepUntil(twoCharacters);
  EXPECT_EQ(f.received(), "U");
}

class SimulatedTargetRateTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(SimulatedTargetRateTest, WireTimeFollowsTheRateOfOpen) {
  const unsigned baud = GetParam();
  Fixture f;
  ASSERT_EQ(f.target.open("/dev/ttyUSB0", baud), DeviceOpenStatus::ok);
  f.target.write("U");
  // The wait ends when the answer has come, not at the deadline.
  EXPECT_EQ(f.receive(1), "U");
  EXPECT_EQ(f.clock.now(), 2 * characterTime(baud));
}

INSTANTIATE_TEST_SUITE_P(Rates, SimulatedTargetRateTest, ::testing::Values(75, 1200, 9600, 115200));

TEST(SimulatedTargetTest, HostCharactersGoOneAfterAnotherAndEachEchoTrailsItsArrival) {
  Fixture f;
  f.target.open("com1", 9600);
  f.target.write("U");
  f.receive(1);
  const auto start = f.clock.now();
  const auto c = characterTime(9600);
  f.target.write(":00000001FF\r");
  const auto& written = f.target.written();
  ASSERT_EQ(written.size(), 13u);
  EXPECT_EQ(written[1].writtenAt, start);
  EXPECT_EQ(written[1].arrivesAt, start + c);
  EXPECT_EQ(written[12].arrivesAt, start + 12 * c);  // the CR
  EXPECT_EQ(f.target.writtenText(), "U:00000001FF\r");

  EXPECT_EQ(f.receive(14), ":00000001FF.\r\n");
  const auto& sent = f.target.sent();
  ASSERT_EQ(sent.size(), 15u);
  EXPECT_EQ(sent[1].arrivesAt, start + 2 * c);    // echo of ":"
  EXPECT_EQ(sent[11].arrivesAt, start + 12 * c);  // echo of the last digit
  EXPECT_EQ(sent[12].arrivesAt, start + 13 * c);  // "." once the CR is in
}

TEST(SimulatedTargetTest, RateChangedWhileOpenTimesTheCharactersSentAfterIt) {
  Fixture f;
  f.target.open("com1", 9600);
  f.target.write("U");
  f.receive(1);

  f.target.setLineRate(115200);
  const auto c = characterTime(115200);
  auto start = f.clock.now();
  f.target.write(":00000001FF\r");
  EXPECT_EQ(f.receive(14), ":00000001FF.\r\n");
  EXPECT_EQ(f.target.written().back().arrivesAt, start + 12 * c);  // the CR
  EXPECT_EQ(f.target.sent().back().arrivesAt, start + 15 * c);     // the LF
  EXPECT_EQ(f.clock.now(), start + 15 * c);

  // Rate 0: no time on the wire; the answer still waits for the work.
  f.target.setLineRate(0);
  start = f.clock.now();
  f.target.write(":0100100055\r");
  EXPECT_EQ(f.target.nextArrival(), start);
  f.target.write(":01001000559A\r");
  EXPECT_EQ(f.receive(14 + 16), ":0100100055X\r\n:01001000559A.\r\n");
  EXPECT_EQ(f.target.sent().end()[-4].arrivesAt, start);  // echo of the last digit
  EXPECT_EQ(f.target.sent().back().arrivesAt, start + microseconds(30));
  EXPECT_EQ(f.target.loader().flash()[0x10], 0x55);
}

TEST(SimulatedTargetTest, InstantWireEchoesAtOnceButKeepsTheRateForTheLoader) {
  LoaderConfig config;
  config.faults.expectedBaud = 9600;
  Fixture f(config);
  f.target.setInstant(true);
  f.target.open("com1", 9600);
  f.target.write("U");
  EXPECT_EQ(f.receive(1), "U");
  EXPECT_EQ(f.clock.now(), Clock::Duration{0});

  f.target.setLineRate(19200);  // deaf at any other rate
  f.target.write("U");
  f.target.write(":00000001FF\r");
  EXPECT_EQ(f.receive(1, seconds(1)), "");
}

TEST(SimulatedTargetTest, NextArrivalIsTheNextCharacterAtEitherEnd) {
  Fixture f;
  f.target.addFlood(seconds(5), 1);
  EXPECT_EQ(f.target.nextArrival(), std::nullopt);  // a flood counts only while open
  f.target.open("com1", 9600);
  EXPECT_EQ(f.target.nextArrival(), seconds(5));
  const auto c = characterTime(9600);
  f.target.write("U");
  EXPECT_EQ(f.target.nextArrival(), c);  // the "U" reaching the loader
  f.clock.sleepUntil(c);
  f.received();
  EXPECT_EQ(f.target.nextArrival(), 2 * c);  // its answer reaching the program
  f.clock.sleepUntil(2 * c);
  EXPECT_EQ(f.received(), "U");
  EXPECT_EQ(f.target.nextArrival(), seconds(5));
  f.clock.sleepUntil(seconds(5));
  EXPECT_EQ(f.received(), "#");
  EXPECT_EQ(f.target.nextArrival(), std::nullopt);
}

class LineLimitTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(LineLimitTest, IsWhatAProgramThatNeverWaitsTakes) {
  const unsigned baud = GetParam();
  Fixture f;
  f.target.open("com1", baud);
  f.target.write("U");
  ASSERT_EQ(f.receive(1), "U");
  // Each record goes out the moment the CR of the answer before it has come.
  const auto exchange = [&](const std::string& record) {
    f.target.write(record + "\r");
    std::string text;
    while (text.empty() || text.back() != '\r') {
      const std::string c = f.receive(1, seconds(10));
      if (c.empty()) break;
      if (c != "\n") text += c;
    }
    return text;
  };
  EXPECT_EQ(exchange(":020000030100FA"), ":020000030100FA.\r");  // erase block 0
  EXPECT_EQ(exchange(":10010000000102030405060708090A0B0C0D0E0F77"),
            ":10010000000102030405060708090A0B0C0D0E0F77.\r");
  EXPECT_EQ(exchange(":00000001FE"), ":00000001FEX\r");
  EXPECT_EQ(exchange(":020000050702F0"), ":020000050702F0FC.\r");
  EXPECT_EQ(f.clock.now(), lineLimit(f.target.loader(), baud, ProgrammingTime{}));
}

INSTANTIATE_TEST_SUITE_P(Rates, LineLimitTest, ::testing::Values(1200, 9600, 115200));

TEST(SimulatedTargetTest, AnswerWaitsForTheProgrammingTime) {
  ProgrammingTime timing;
  timing.perDataByte = microseconds(40);
  timing.perErasedBlock = milliseconds(25);
  Fixture f({}, timing);
  f.target.open("com1", 9600);
  const auto c = characterTime(9600);
  f.target.write("U");
  f.receive(1);

  const std::string data = ":10010000000102030405060708090A0B0C0D0E0F77\r";
  auto start = f.clock.now();
  f.target.write(data);
  EXPECT_EQ(f.receive(data.size() + 2).substr(data.size() - 1), ".\r\n");
  // The CR is in after data.size() characters; 16 bytes take 640 us.
  EXPECT_EQ(f.target.sent().end()[-3].arrivesAt,
            start + static_cast<long>(data.size()) * c + 16 * microseconds(40) + c);

  start = f.clock.now();
  f.target.write(":020000030100FA\r");
  f.receive(18);
  EXPECT_EQ(f.target.sent().end()[-3].arrivesAt, start + 16 * c + milliseconds(25) + c);
  EXPECT_TRUE(f.target.loader().blockErased(0));
}

TEST(SimulatedTargetTest, SilentTargetLetsTheWaitRunToItsDeadline) {
  LoaderConfig config;
  config.faults.silent = true;
  Fixture f(config);
  f.target.open("com1", 9600);
  f.target.write("U");
  f.target.waitForInput(f.clock, seconds(3));
  f.target.waitForInput(f.clock, seconds(3));
  EXPECT_EQ(f.clock.now(), seconds(3));
  EXPECT_EQ(f.received(), "");
}

TEST(SimulatedTargetTest, ExpectedRateIsComparedWithTheRateOfOpen) {
  LoaderConfig config;
  config.faults.expectedBaud = 19200;
  Fixture f(config);
  f.target.open("com1", 9600);
  f.target.write("U");
  EXPECT_EQ(f.receive(1, seconds(1)), "");
  f.target.close();
  f.target.open("com1", 19200);
  f.target.write("U");
  EXPECT_EQ(f.receive(1, seconds(1)), "U");
}

TEST(SimulatedTargetTest, StateChangesOnlyWhenTheRecordHasArrived) {
  Fixture f;
  f.target.open("com1", 9600);
  f.target.write("U");
  f.receive(1);
  f.target.write(":03000000020003F8\r");
  f.clock.sleepUntil(f.clock.now() + 17 * characterTime(9600));
  f.received();
  EXPECT_EQ(f.target.loader().flash()[0], kErased);
  f.clock.sleepUntil(f.clock.now() + characterTime(9600));
  f.received();
  EXPECT_EQ(f.target.loader().flash()[0], 0x02);
}

class SimulatedTargetReceiveErrorTest : public ::testing::TestWithParam<ReceiveFlag> {};

TEST_P(SimulatedTargetReceiveErrorTest, ChosenCharacterArrivesWithItsFlag) {
  Fixture f;
  f.target.setReceiveError(3, GetParam());
  f.target.open("com1", 9600);
  f.target.write("U");
  f.receive(1);
  f.target.write(":00000001FF\r");
  std::vector<ReceivedByte> bytes;
  while (bytes.size() < 14 && f.clock.now() < seconds(1)) {
    f.target.waitForInput(f.clock, seconds(1));
    f.target.takeReceived(bytes, SIZE_MAX);
  }
  ASSERT_EQ(bytes.size(), 14u);
  // Sent so far: "U", ":", "0": the third is the first "0" of the echo.
  EXPECT_EQ(bytes[1].value, '0');
  EXPECT_EQ(bytes[1].flag, GetParam());
  EXPECT_EQ(bytes[0].flag, ReceiveFlag::ok);
  EXPECT_EQ(bytes[2].flag, ReceiveFlag::ok);
}

INSTANTIATE_TEST_SUITE_P(Flags, SimulatedTargetReceiveErrorTest,
                         ::testing::Values(ReceiveFlag::framing, ReceiveFlag::overrun,
                                           ReceiveFlag::breakCondition));

TEST(SimulatedTargetTest, FloodArrivesAllAtOnceAtItsMoment) {
  Fixture f;
  f.target.addFlood(milliseconds(10), 300, 'G');
  f.target.open("com1", 9600);
  f.target.waitForInput(f.clock, seconds(3));
  EXPECT_EQ(f.clock.now(), milliseconds(10));
  EXPECT_EQ(f.received(), std::string(300, 'G'));
}

TEST(SimulatedTargetTest, ModemLinesAsConfiguredAndChangedAfterARecord) {
  Fixture f;
  EXPECT_TRUE(f.target.modemStatus().cts && f.target.modemStatus().dsr);
  f.target.setModemStatus({true, false});
  EXPECT_FALSE(f.target.modemStatus().dsr);
  f.target.setModemStatus({true, true});
  f.target.setModemStatusAfterRecord(2, {false, true});
  f.target.open("com1", 9600);
  f.target.setModemLines(true, true);
  EXPECT_TRUE(f.target.dtr() && f.target.rts());
  f.target.write("U");
  f.receive(1);
  f.target.write(":00000001FF\r");
  f.receive(14);
  EXPECT_TRUE(f.target.modemStatus().cts);
  f.target.write(":00000001FF\r");
  f.receive(14);
  EXPECT_FALSE(f.target.modemStatus().cts);
  f.target.close();
  EXPECT_FALSE(f.target.dtr() || f.target.rts());
}

TEST(SimulatedTargetTest, AbsentDeviceDoesNotOpen) {
  Fixture f;
  f.target.setOpenResult(DeviceOpenStatus::noSuchDevice);
  EXPECT_EQ(f.target.open("com3", 9600), DeviceOpenStatus::noSuchDevice);
  EXPECT_FALSE(f.target.isOpen());
  EXPECT_FALSE(f.target.write("U"));
}

TEST(SimulatedTargetTest, ShortReadLeavesFewerThanEighteenCharacters) {
  LoaderConfig config;
  config.faults.shortReadLength = 17;
  Fixture f(config);
  f.target.open("com1", 9600);
  f.target.write("U");
  f.receive(1);
  f.target.write(":020000050702F0\r");
  EXPECT_EQ(f.receive(18, seconds(3)), ":020000050702F0FC");
}

TEST(SimulatedTargetTest, ACharacterReachingADisplayThatWaitedForOneStopsIt) {
  LoaderConfig config;
  config.displayAwaitsCharacter = true;
  Fixture f(config);
  ASSERT_EQ(f.target.open("com1", 9600), DeviceOpenStatus::ok);
  f.target.write("U");
  EXPECT_EQ(f.receive(1), "U");
  // 0000-00FF: 16 lines of 54 characters.
  const std::string record = ":05000004000000FF00F8\r";
  f.target.write(record);
  EXPECT_EQ(f.receive(record.size() - 1), record.substr(0, record.size() - 1));
  f.target.write(" ");  // starts it
  EXPECT_EQ(f.receive(54), "0000 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\r\n");
  f.target.write(" ");  // stops it, unechoed
  const std::string rest = f.receive(1000, seconds(2));
  EXPECT_LT(rest.size(), 5u) << rest;
}

// A board that wires DTR to RST and RTS to PSEN, a raised line putting its
// pin high.
const PinWiring dtrOnRstRtsOnPsen{PinDrive{PcLine::dtr, false}, PinDrive{PcLine::rts, false}};

TEST(SimulatedTargetPins, HeldInResetTheChipIsSilentAndAfterwardsNeedsTheAutobaudAgain) {
  Fixture f;
  f.target.setWiring(dtrOnRstRtsOnPsen);
  f.target.open("com1", 9600);
  f.target.write("U");
  EXPECT_EQ(f.receive(1), "U");
  f.target.setModemLines(true, false);  // RST high
  EXPECT_EQ(f.target.chipState(), ChipState::inReset);
  f.target.write("U:00000001FF\r");
  EXPECT_EQ(f.receive(1, milliseconds(100)), "");
  f.target.setModemLines(false, false);  // RST falls, PSEN low
  EXPECT_EQ(f.target.chipState(), ChipState::loader);
  f.target.write(":00000001FF\r");  // not heard: no autobaud since the reset
  EXPECT_EQ(f.receive(1, milliseconds(100)), "");
  f.target.write("U");
  EXPECT_EQ(f.receive(1), "U");
  EXPECT_EQ(f.target.userProgramStarts(), 0u);
}

TEST(SimulatedTargetPins, AsResetEndsTheChipEntersItsLoaderOnPsenLowOrAStatusByteNot00) {
  struct Case {
    std::uint8_t status;
    bool rtsRaised;  // PSEN high
    ChipState after;
  };
  const Case cases[] = {
      {0x00, true, ChipState::userProgram},
      {0x00, false, ChipState::loader},
      {0xFF, true, ChipState::loader},
      {0x01, false, ChipState::loader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status) * 2 + c.rtsRaised);
    LoaderConfig config;
    config.status = c.status;
    Fixture f(config);
    f.target.setWiring(dtrOnRstRtsOnPsen);
    f.target.open("com1", 9600);
    f.target.setModemLines(true, c.rtsRaised);
    f.target.setModemLines(false, c.rtsRaised);
    EXPECT_EQ(f.target.chipState(), c.after);
    EXPECT_EQ(f.target.userProgramStarts(), c.after == ChipState::userProgram ? 1u : 0u);
    // The user's program answers nothing.
    f.target.write("U");
    EXPECT_EQ(f.receive(1, milliseconds(100)), c.after == ChipState::loader ? "U" : "");
  }
}

TEST(SimulatedTargetPins, AResetCutsOffWhatTheChipWasStillSending) {
  Fixture f;
  f.target.setWiring(dtrOnRstRtsOnPsen);
  f.target.open("com1", 9600);
  f.target.write("U:020000050700F2\r");
  f.clock.sleepUntil(f.clock.now() + 20 * characterTime(9600));
  f.target.setModemLines(true, false);
  f.clock.sleepUntil(f.clock.now() + milliseconds(100));
  // The echo and the value had come; the answer's line end never does.
  EXPECT_EQ(f.received(), "U:020000050700F200.");
}

TEST(SimulatedTargetPins, AnInvertingWiringHoldsTheChipInResetWhileTheLinesAreDropped) {
  Fixture f;
  f.target.setWiring({PinDrive{PcLine::dtr, true}, PinDrive{PcLine::rts, true}});
  EXPECT_EQ(f.target.chipState(), ChipState::inReset);
  f.target.open("com1", 9600);
  f.target.setModemLines(false, true);  // PSEN low
  f.target.setModemLines(true, true);   // RST falls
  EXPECT_EQ(f.target.chipState(), ChipState::loader);
  f.target.close();
  EXPECT_EQ(f.target.chipState(), ChipState::inReset);
  EXPECT_EQ(f.target.lineChanges().size(), 2u);
}

TEST(SimulatedTargetPins, WithoutAWiringTheLinesChangeNothing) {
  Fixture f;
  f.target.open("com1", 9600);
  f.target.setModemLines(true, true);
  f.target.setModemLines(false, false);
  f.target.write("U");
  EXPECT_EQ(f.receive(1), "U");
  EXPECT_EQ(f.target.chipState(), ChipState::loader);
}

}  // namespace
}  // namespace romsend::sim
