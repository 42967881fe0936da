// The end mark of a run: a caller that must know whether the program ended
// through its own shutdown (the end-to-end driver) names a mark of its choice
// in the program's environment, and the program writes it to its log as its
// last line, after the shutdown. A show can write any line to the log but
// cannot read the environment, so no line of a show can stand for the end.
#pragma once

namespace App {

const char* const kEndMarkVariable = "MORVANE_END_MARK";
const char* const kEndMarkLine = "*** End mark : ";  // followed by the mark
const unsigned kEndMarkMaxLength = 64;

}  // namespace App
