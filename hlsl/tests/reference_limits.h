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
  static constexpr int kWideInt = 1000;           // ... and wide ones in [-kWideInt, kWideInt]
  static constexpr int kWideSteps = 2047;         // wide real constants are k / 2 * 2^e, |k| <= kWideSteps
  static constexpr int kTinyShift = 8;            // tiny ones k * 2^-(kTinyShift + n), k in 1-7, n < 13
  // Values at float32's limits: k * 2^e and k * 2^-e, k in 1-7, kLimitLeast <= e <= kLimitMost; exp of
  // kOverflowExp or more overflows to infinity.
  static constexpr int kLimitLeast = 64;
  static constexpr int kLimitMost = 120;
  static constexpr int kOverflowExp = 89;
  // Evaluator.
  static constexpr float kRange = 16.f;             // every value within [-kRange, kRange]
  static constexpr float kEdge = 1.f / 512;         // an inexact value this near an edge is refused
  static constexpr float kCancelled = 1.f / 65536;  // a sum this much smaller than its terms is inexact
  static constexpr float kSmallDivisor = 0.25f;     // a real divisor nearer zero is refused
  static constexpr unsigned kMaxIterations = 64;    // runs of a loop that steps its own counter
  // Wide values: exact ones up to kWideRange of at most kWideBits significant bits (ps_2_0's least
  // precision, a 16-bit fraction), and exact powers of two down to kTinyDivisor as divisors.
  static constexpr float kWideRange = 65536.f;
  static constexpr int kWideBits = 17;
  static constexpr float kTinyDivisor = 1.f / 65536;
  // Texture reads: a coordinate within kTexelEdge of a texel's edge (in texels) or beyond
  // kTextureReach is refused.
  static constexpr float kTexelEdge = 1.f / 16;
  static constexpr float kTextureReach = 8.f;
  static constexpr float kCubeLeast = 1.f / 8;  // a cube direction's least major axis
  // Drawing: the result r is drawn as r * kScale + 0.5, which keeps [-kRange, kRange] in [0, 1].
  static constexpr float kScale = 0.5f / kRange;
  static constexpr float kTolerance = 1.f / 1024;  // in units of r
  static constexpr int kTargetSize = 4;            // target edge in pixels
  // Reduction: tests one fault's reduction may spend.
  static constexpr unsigned kReductionTries = 600;
};

}  // namespace HlslReference
