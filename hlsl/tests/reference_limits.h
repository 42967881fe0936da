// The bounds of the reference checks, in one table: what the generator draws, what the evaluator
// accepts, how results are drawn and compared, and what a reduction may spend.
#pragma once

namespace HlslReference {

struct Limits {
  // Generator.
  static constexpr int kDepth = 3;                // expression depth
  static constexpr int kHelperDepth = 2;          // depth of a helper's expression
  static constexpr unsigned kMaxAttempts = 1000;  // trees drawn for one seed before giving up
  static constexpr int kRealSteps = 16;           // real constants are k / 8 for |k| <= kRealSteps
  static constexpr int kUnitSteps = 8;            // ... and |k| <= kUnitSteps for unit constants
  static constexpr int kIntRange = 4;             // int constants in [-kIntRange, kIntRange]
  // Evaluator.
  static constexpr float kRange = 16.f;          // every value within [-kRange, kRange]
  static constexpr float kEdge = 1.f / 512;      // an inexact value this near an edge is refused
  static constexpr float kSmallDivisor = 0.25f;  // a real divisor nearer zero is refused
  // Drawing: the result r is drawn as r * kScale + 0.5, which keeps [-kRange, kRange] in [0, 1].
  static constexpr float kScale = 0.5f / kRange;
  static constexpr float kTolerance = 1.f / 1024;  // in units of r
  static constexpr int kTargetSize = 4;            // target edge in pixels
  // Reduction: tests one fault's reduction may spend.
  static constexpr unsigned kReductionTries = 600;
};

}  // namespace HlslReference
