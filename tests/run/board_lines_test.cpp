// The refusal of a bad line sequence shows the option as typed with the bad
// step marked under it, cut to the console's 80 columns when it is longer.

#include "run/board_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "run/console.h"

namespace romsend {
namespace {

const std::string lead = "Bad line sequence: ";

TEST(MarkedOption, AShortOptionStandsWholeWithTheStepMarkedUnderIt) {
  const auto marked = markedOption(lead, "--enter=rts,dtx,100", 12, 3);
  EXPECT_EQ(marked.text, "Bad line sequence: --enter=rts,dtx,100");
  EXPECT_EQ(marked.marker, "                               ^^^");
  // An empty step at the end is marked just behind the text.
  const auto empty = markedOption(lead, "--leave=rts,", 12, 0);
  EXPECT_EQ(empty.marker, std::string(lead.size() + 12, ' ') + "^");
}

// Both lines stay within the console, and the marker stands under the step.
void expectFits(const MarkedText& marked, std::string_view step) {
  EXPECT_LE(marked.text.size(), static_cast<std::size_t>(consoleWidth)) << marked.text;
  EXPECT_LE(marked.marker.size(), static_cast<std::size_t>(consoleWidth)) << marked.marker;
  const std::size_t column = marked.marker.find('^');
  EXPECT_EQ(marked.text.substr(column, step.size()), step) << marked.text;
}

TEST(MarkedOption, ALongOptionIsCutAroundTheStepAndTheCutsAreShown) {
  std::string steps;
  for (int i = 0; i < 15; ++i) steps += "dtr,100,";
  const std::string option = "--enter=" + steps + "dtx,-dtr,100,rts,100,-rts,100";
  const std::size_t at = 8 + steps.size();
  // Near the end: cut before it only.
  const auto nearEnd = markedOption(lead, option, at, 3);
  EXPECT_EQ(nearEnd.text,
            "Bad line sequence: ...,100,dtr,100,dtr,100,dtr,100,dtx,-dtr,100,rts,100,-rts,100");
  EXPECT_EQ(nearEnd.marker, std::string(51, ' ') + "^^^");
  expectFits(nearEnd, "dtx");

  // In the middle: cut at both ends.
  std::string longer = option;
  for (int i = 0; i < 20; ++i) longer += ",dtr";
  const auto middle = markedOption(lead, longer, at, 3);
  EXPECT_EQ(middle.text.size(), static_cast<std::size_t>(consoleWidth));
  EXPECT_TRUE(middle.text.starts_with(lead + "..."));
  EXPECT_TRUE(middle.text.ends_with("...")) << middle.text;
  expectFits(middle, "dtx");

  // Near the start: cut behind it only.
  const auto nearStart = markedOption(lead, longer, 12, 3);
  EXPECT_TRUE(nearStart.text.starts_with(lead + "--enter=dtr,100"));
  EXPECT_TRUE(nearStart.text.ends_with("..."));
  expectFits(nearStart, "100");

  // An empty step at the very end, and a step longer than any window.
  expectFits(markedOption(lead, longer + ",", longer.size() + 1, 0), "");
  const auto wide = markedOption(lead, "--enter=" + std::string(200, 'x'), 8, 200);
  EXPECT_EQ(wide.text, lead + "..." + std::string(55, 'x') + "...");
  EXPECT_EQ(wide.marker, std::string(lead.size() + 3, ' ') + std::string(55, '^'));
}

}  // namespace
}  // namespace romsend
