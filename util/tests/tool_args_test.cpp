#include "util/tool_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using EAction = Util::TToolArgs::EAction;

// The switches as one text: "--a|--b=x,y" (name, then its values).
std::string switchesText(const Util::TToolArgs& args) {
  std::string text;
  for (const auto& s : args.switches) {
    text += (text.empty() ? "" : "|") + s.first;
    for (size_t i = 0; i < s.second.size(); ++i) text += (i == 0 ? "=" : ",") + s.second[i];
  }
  return text;
}

std::string operandsText(const Util::TToolArgs& args) {
  std::string text;
  for (const std::string& o : args.operands) text += (text.empty() ? "" : "|") + o;
  return text;
}

TEST(ToolArgsTest, ReadsSwitchesHelpAndOperands) {
  const std::vector<Util::TToolSwitch> known = {{"--passes", 0}, {"--dir", 1}, {"--music-capture", 2}};
  struct TCase {
    std::vector<const char*> args;  // after the program's name
    EAction action;
    const char* error;
    const char* switches;
    const char* operands;
  } cases[] = {
      {{"out.fx"}, EAction::Run, "", "", "out.fx"},
      {{}, EAction::Run, "", "", ""},
      {{"--help"}, EAction::Help, "", "", ""},
      {{"-h"}, EAction::Help, "", "", ""},
      {{"out.fx", "--help"}, EAction::Help, "", "", "out.fx"},  // help wherever it stands
      {{"--bogus"}, EAction::Refuse, "unknown option: --bogus", "", ""},
      {{"out.fx", "-x", "b"}, EAction::Refuse, "unknown option: -x", "", "out.fx"},
      {{"-"}, EAction::Refuse, "unknown option: -", "", ""},
      {{"--help=1"}, EAction::Refuse, "unknown option: --help=1", "", ""},
      {{"--passes=1"}, EAction::Refuse, "unknown option: --passes=1", "", ""},
      {{"--bogus", "--help"}, EAction::Refuse, "unknown option: --bogus", "", ""},  // the first decides
      {{"--help", "--bogus"}, EAction::Help, "", "", ""},
      // "--" ends the switches: what follows is an operand, "--" and "-h" included.
      {{"--", "-x"}, EAction::Run, "", "", "-x"},
      {{"--passes", "--", "--help", "--", "-"}, EAction::Run, "", "--passes", "--help|--|-"},
      {{"a", "--", "b"}, EAction::Run, "", "", "a|b"},
      // Values are taken as they stand, dashes and all.
      {{"--passes", "vs_1_1", "f.hlsl"}, EAction::Run, "", "--passes", "vs_1_1|f.hlsl"},
      {{"out", "--dir", "-d", "--passes"}, EAction::Run, "", "--dir=-d|--passes", "out"},
      {{"--music-capture", "c.raw", "r.raw", "out"}, EAction::Run, "", "--music-capture=c.raw,r.raw", "out"},
      {{"--dir", "a", "--dir", "b"}, EAction::Run, "", "--dir=a|--dir=b", ""},
      {{"out", "--dir"}, EAction::Refuse, "option --dir needs a value", "", "out"},
      {{"--music-capture", "c.raw"}, EAction::Refuse, "option --music-capture needs 2 values", "", ""},
  };
  for (const TCase& c : cases) {
    std::vector<const char*> argv = {"tool"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    const Util::TToolArgs args = Util::parseToolArgs(int(argv.size()), argv.data(), known);
    EXPECT_EQ(args.action, c.action);
    EXPECT_EQ(args.error, c.error);
    EXPECT_EQ(switchesText(args), c.switches);
    EXPECT_EQ(operandsText(args), c.operands);
  }
  const char* argv[] = {"tool", "--dir", "--passes"};
  const Util::TToolArgs args = Util::parseToolArgs(3, argv, known);
  EXPECT_TRUE(args.has("--dir"));
  EXPECT_FALSE(args.has("--passes"));  // the value of --dir
}

}  // namespace
