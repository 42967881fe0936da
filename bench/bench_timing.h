// The timing helper of every benchmark program: the BENCH line, medians, the seconds of one call,
// and two ways of doing one job timed alternately (a b a b ...), so that machine noise falls on
// both sides of a ratio.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace Bench {

// Prints "BENCH <name> <value> <unit>", the line the benchmark figures are read from.
inline void report(const char* name, double value, const char* unit) {
  std::printf("BENCH %s %.3f %s\n", name, value, unit);
}

inline double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

template <class F>
double seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of `rounds` timings of f, in seconds.
template <class F>
double medianSeconds(int rounds, F&& f) {
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) times.push_back(seconds(f));
  return median(times);
}

struct TPair {
  double a, b;  // median seconds of each way
};

// a and b timed alternately, `rounds` times each; the median seconds of each.
template <class A, class B>
TPair alternate(int rounds, A&& a, B&& b) {
  std::vector<double> ta, tb;
  for (int round = 0; round < rounds; ++round) {
    ta.push_back(seconds(a));
    tb.push_back(seconds(b));
  }
  return {median(ta), median(tb)};
}

}  // namespace Bench
