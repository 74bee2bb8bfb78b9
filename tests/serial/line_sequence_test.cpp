// Line sequences as the options give them: the steps a text stands for, where
// a bad one goes wrong, and the named wirings.

#include "serial/line_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace romsend {
namespace {

using namespace std::chrono_literals;

LineStep raise(ModemLine line, std::chrono::milliseconds pause = defaultStepPause) {
  return {line, true, pause};
}
LineStep drop(ModemLine line, std::chrono::milliseconds pause = defaultStepPause) {
  return {line, false, pause};
}
LineStep wait(std::chrono::milliseconds pause) { return {std::nullopt, false, pause}; }

constexpr ModemLine dtr = ModemLine::dtr;
constexpr ModemLine rts = ModemLine::rts;

TEST(LineSequence, EachLineStepPausesItsNumberOrAHundredMilliseconds) {
  struct Case {
    const char* text;
    LineSequence steps;
  };
  const Case cases[] = {
      {"rts,dtr,100,-dtr,50", {raise(rts), raise(dtr, 100ms), drop(dtr, 50ms)}},
      {"dtr", {raise(dtr)}},
      {"-RTS,Dtr", {drop(rts), raise(dtr)}},
      {"dtr,0,rts", {raise(dtr, 0ms), raise(rts)}},
      // A number that follows no line step is a pause of its own.
      {"250", {wait(250ms)}},
      {"dtr,10,20,-dtr", {raise(dtr, 10ms), wait(20ms), drop(dtr)}},
      {"60000,-rts,060000", {wait(60000ms), drop(rts, 60000ms)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LineSequence steps;
    EXPECT_FALSE(parseLineSequence(c.text, steps));
    EXPECT_EQ(steps, c.steps);
  }
}

TEST(LineSequence, ABadStepIsFoundByItsPlaceAndLength) {
  struct Case {
    const char* text;
    std::size_t at;
    std::size_t length;
  };
  const Case cases[] = {
      {"dtx", 0, 3},
      {"rts,-dtx,100", 4, 4},
      {"rts,,dtr", 4, 0},  // an empty step
      {"rts,", 4, 0},      // a comma too many at the end
      {",rts", 0, 0},
      {"rts,60001", 4, 5},  // a pause longer than a minute
      {"rts,99999999999999999999999", 4, 23},
      {"dtr,-5", 4, 2},
      {"dtr:50", 0, 6},  // another tool's way of writing a pause
      {"rts, dtr", 4, 4},
      {"+dtr", 0, 4},
      {"--dtr", 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LineSequence steps{raise(dtr)};
    const auto fault = parseLineSequence(c.text, steps);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->at, c.at);
    EXPECT_EQ(fault->length, c.length);
    EXPECT_TRUE(steps.empty());
  }
}

// Each wiring enters the loader with PSEN low as RST falls, and leaves with
// PSEN released before it pulses RST; both drive both lines.
TEST(BoardWirings, EveryWiringParsesAndDrivesBothLines) {
  for (const BoardWiring& wiring : BoardWirings) {
    SCOPED_TRACE(std::string(wiring.name));
    LineSequence enter;
    LineSequence leave;
    EXPECT_FALSE(parseLineSequence(wiring.enter, enter));
    EXPECT_FALSE(parseLineSequence(wiring.leave, leave));
    EXPECT_TRUE(names(enter, dtr) && names(enter, rts));
    EXPECT_TRUE(names(leave, dtr) && names(leave, rts));
    EXPECT_EQ(findBoardWiring(wiring.name), &wiring);
  }
  EXPECT_EQ(findBoardWiring("DTR-RTS"), &BoardWirings[0]);
  EXPECT_EQ(findBoardWiring("dtr"), nullptr);
  EXPECT_EQ(findBoardWiring(""), nullptr);
}

}  // namespace
}  // namespace romsend
