// The command lines of the project's tools: switches the tool declares, -h/--help, and operands.
// Arguments are read left to right; an argument starting with '-' is a switch until "--", after
// which every argument is an operand (so a file named "-x" is given as "-- -x"). An unknown
// switch refuses the whole line before the tool touches any file.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Util {

// The exit status of a refused command line (unknown switch, missing value, wrong operand count).
constexpr int kToolUsageExit = 2;

// A switch a tool knows: its name as typed ("--passes") and how many arguments follow it.
struct TToolSwitch {
  const char* name;
  int values;
};

struct TToolArgs {
  enum class EAction { Run, Help, Refuse };
  EAction action = EAction::Run;
  std::string error;  // why the line is refused ("unknown option: --x")
  // The known switches given, in order, each with its values (a switch given twice appears twice).
  std::vector<std::pair<std::string, std::vector<std::string>>> switches;
  std::vector<std::string> operands;  // every other argument, in order

  bool has(const std::string& name) const;
};

// Reads argv[1..argc-1] against the switches the tool knows. -h or --help asks for help; an
// unknown switch (a lone "-" too) or a switch missing its values refuses the line. The first of
// these met decides; the switches and operands read so far are kept.
TToolArgs parseToolArgs(int argc, const char* const* argv, const std::vector<TToolSwitch>& known);

// Answers help (usage on stdout, status 0) and a refused line (the error and usage on stderr,
// status kToolUsageExit); nothing when the tool should run.
std::optional<int> answerToolArgs(const TToolArgs& args, const char* usage);

// The refusal of a wrong operand count: usage on stderr, status kToolUsageExit.
int refuseToolOperands(const char* usage);

// Refuses an output that names one of the tool's inputs, however the path is written ("./d.txt", a
// symbolic or a hard link: the same file by device and inode), before anything is read or written:
// "TOOL: the output OUTPUT is the input INPUT; nothing written" on stderr, status kToolUsageExit.
// Nothing when the output is a file of its own or does not exist yet.
std::optional<int> refuseOutputOverInput(const char* tool, const std::string& output,
                                         const std::vector<std::string>& inputs);

}  // namespace Util
