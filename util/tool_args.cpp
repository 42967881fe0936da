// Tools' command lines: a leading '-' marks a switch until "--"; nothing unknown is let through.
#include "util/tool_args.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace Util {

bool TToolArgs::has(const std::string& name) const {
  for (const auto& s : switches)
    if (s.first == name) return true;
  return false;
}

TToolArgs parseToolArgs(int argc, const char* const* argv, const std::vector<TToolSwitch>& known) {
  TToolArgs args;
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (switchesEnded || a.empty() || a[0] != '-') {
      args.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      switchesEnded = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      args.action = TToolArgs::EAction::Help;
      return args;
    }
    const TToolSwitch* match = nullptr;
    for (const TToolSwitch& s : known)
      if (a == s.name) match = &s;
    if (!match) {
      args.action = TToolArgs::EAction::Refuse;
      args.error = "unknown option: " + a;
      return args;
    }
    if (argc - 1 - i < match->values) {
      args.action = TToolArgs::EAction::Refuse;
      args.error = "option " + a + " needs " +
                   (match->values == 1 ? std::string("a value") : std::to_string(match->values) + " values");
      return args;
    }
    std::vector<std::string> values(argv + i + 1, argv + i + 1 + match->values);
    i += match->values;
    args.switches.emplace_back(a, std::move(values));
  }
  return args;
}

std::optional<int> answerToolArgs(const TToolArgs& args, const char* usage) {
  switch (args.action) {
    case TToolArgs::EAction::Run:
      return std::nullopt;
    case TToolArgs::EAction::Help:
      std::fputs(usage, stdout);
      return 0;
    case TToolArgs::EAction::Refuse:
      std::fprintf(stderr, "%s\n", args.error.c_str());
      return refuseToolOperands(usage);
  }
  return std::nullopt;
}

int refuseToolOperands(const char* usage) {
  std::fputs(usage, stderr);
  return kToolUsageExit;
}

std::optional<int> refuseOutputOverInput(const char* tool, const std::string& output,
                                         const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    std::error_code error;  // a path that cannot be looked at is no file of the other's
    if (!std::filesystem::equivalent(output, input, error) || error) continue;
    std::fprintf(stderr, "%s: the output %s is the input %s; nothing written\n", tool, output.c_str(), input.c_str());
    return kToolUsageExit;
  }
  return std::nullopt;
}

}  // namespace Util
