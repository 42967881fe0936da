#include "util/perf_graph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/bitmap.h"

namespace {

using Util::CBitmap;
using Util::CPerfGraph;

const Util::CRGBA kBar(0, 255, 0, 255);

// The chart as text, top row first: '#' bar, '.' black, '?' anything else.
std::string chart(const CBitmap& b) {
  std::string out;
  for (uint32_t y = 0; y < b.getHeight(); ++y) {
    for (uint32_t x = 0; x < b.getWidth(); ++x) {
      uint32_t v;
      std::memcpy(&v, &b.getLevel(0).bytes[(y * b.getWidth() + x) * 4], 4);
      out += v == kBar.value ? '#' : v == 0xFF000000u ? '.' : '?';
    }
    out += '\n';
  }
  return out;
}

std::string render(const CPerfGraph& graph, int width = 6, int height = 4) {
  CBitmap b;
  graph.renderToBitmap(b, width, height, 0.25f, 100.0f, kBar);
  EXPECT_EQ(b.getFormat(), CBitmap::FORMAT_RGBA);
  return chart(b);
}

TEST(PerfGraphTest, ChartsByHand) {
  struct CCase {
    const char* name;
    std::vector<std::pair<float, float>> samples;  // (value, seconds); slices of 0.25 s, max 100
    const char* expected;
  };
  const CCase cases[] = {
      {"no samples", {}, "......\n......\n......\n......\n"},
      {"one sample over three slices", {{50, 0.75f}}, "......\n......\n###...\n###...\n"},
      {"at and above the maximum, and zero",
       {{100, 0.25f}, {400, 0.25f}, {0, 0.25f}, {1, 0.25f}},
       "##....\n##....\n##....\n##.#..\n"},
      // Column 0: 0.125 s of 100 and 0.125 s of 0 average 50; a sample that
      // straddles columns 1 and 2 counts in both.
      {"mixed within a column", {{100, 0.125f}, {0, 0.125f}, {75, 0.5f}}, "......\n.##...\n###...\n###...\n"},
      // The mean of 26 rounds up to 2 rows of 4 (1.04).
      {"bars round up", {{26, 0.25f}}, "......\n......\n#.....\n#.....\n"},
      {"samples beyond the width", {{100, 10.0f}}, "######\n######\n######\n######\n"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    CPerfGraph graph;
    for (const auto& s : c.samples) graph.addSample(s.first, s.second);
    EXPECT_EQ(render(graph), c.expected);
  }
}

TEST(PerfGraphTest, ClearAndTotalDuration) {
  CPerfGraph graph;
  graph.addSample(10, 0.5f);
  graph.addSample(20, 0.25f);
  EXPECT_FLOAT_EQ(graph.getTotalDuration(), 0.75f);
  graph.clear();
  EXPECT_EQ(graph.getTotalDuration(), 0.0f);
  EXPECT_EQ(render(graph, 2, 1), "..\n");
}

}  // namespace
