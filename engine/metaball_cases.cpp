#include "engine/metaball_cases.h"

#include <stdexcept>

namespace Engine {

namespace {

// A symmetry of the cube as a corner permutation: applying T makes
// map'[i] = map[T[i]] and bit i of the new mask bit T[i] of the old one.
using TPermutation = int[8];
const TPermutation kR1 = {2, 3, 6, 7, 0, 1, 4, 5};
const TPermutation kR2 = {1, 5, 3, 7, 0, 4, 2, 6};
const TPermutation kR3 = {1, 3, 0, 2, 5, 7, 4, 6};
const TPermutation kMirrorX = {1, 0, 3, 2, 5, 4, 7, 6};
const TPermutation kMirrorY = {2, 3, 0, 1, 6, 7, 4, 5};
const TPermutation kMirrorZ = {4, 5, 6, 7, 0, 1, 2, 3};

// A canonical configuration: its mask and its triangles, each three edges
// written as the pairs of canonical corners they join.
struct TCanonical {
  int cls;
  int mask;
  int numTriangles;
  int edges[5][3][2];
};

const TCanonical kCanonical[] = {
    {0, 0, 0, {}},
    {1, 1, 1, {{{0, 1}, {0, 2}, {0, 4}}}},
    {2, 3, 2, {{{0, 4}, {1, 5}, {0, 2}}, {{0, 2}, {1, 5}, {1, 3}}}},
    {3, 33, 2, {{{0, 1}, {0, 2}, {0, 4}}, {{5, 4}, {5, 7}, {5, 1}}}},
    {4, 14, 3, {{{0, 1}, {1, 5}, {0, 2}}, {{0, 2}, {1, 5}, {2, 6}}, {{2, 6}, {1, 5}, {3, 7}}}},
    {5, 15, 2, {{{0, 4}, {3, 7}, {2, 6}}, {{0, 4}, {1, 5}, {3, 7}}}},
    {6,
     30,
     4,
     {{{4, 6}, {4, 5}, {4, 0}}, {{0, 2}, {0, 1}, {1, 5}}, {{0, 2}, {1, 5}, {2, 6}}, {{2, 6}, {1, 5}, {3, 7}}}},
    {7,
     105,
     4,
     {{{0, 1}, {0, 2}, {0, 4}}, {{2, 3}, {1, 3}, {3, 7}}, {{4, 5}, {5, 7}, {5, 1}}, {{6, 4}, {6, 2}, {6, 7}}}},
    {8,
     77,
     4,
     {{{4, 6}, {4, 0}, {6, 7}}, {{0, 4}, {0, 1}, {6, 7}}, {{0, 1}, {3, 7}, {6, 7}}, {{0, 1}, {1, 3}, {3, 7}}}},
    {10, 129, 2, {{{0, 1}, {0, 2}, {0, 4}}, {{6, 7}, {3, 7}, {5, 7}}}},
    {11, 131, 3, {{{0, 4}, {1, 5}, {0, 2}}, {{0, 2}, {1, 5}, {1, 3}}, {{6, 7}, {3, 7}, {5, 7}}}},
    {12, 146, 3, {{{4, 6}, {4, 5}, {0, 4}}, {{6, 7}, {3, 7}, {5, 7}}, {{1, 0}, {1, 5}, {1, 3}}}},
    {13,
     153,
     4,
     {{{4, 6}, {4, 5}, {0, 2}}, {{0, 2}, {4, 5}, {0, 1}}, {{2, 3}, {5, 7}, {6, 7}}, {{2, 3}, {1, 3}, {5, 7}}}},
    {14,
     141,
     4,
     {{{6, 2}, {4, 0}, {0, 1}}, {{6, 2}, {0, 1}, {5, 7}}, {{6, 2}, {5, 7}, {6, 7}}, {{0, 1}, {1, 3}, {5, 7}}}},
    {15, 79, 3, {{{0, 4}, {1, 5}, {4, 6}}, {{4, 6}, {1, 5}, {3, 7}}, {{4, 6}, {3, 7}, {6, 7}}}},
    {16,
     199,
     5,
     {{{0, 4}, {5, 7}, {4, 6}},
      {{0, 4}, {2, 3}, {5, 7}},
      {{2, 3}, {3, 7}, {5, 7}},
      {{0, 4}, {1, 5}, {2, 3}},
      {{2, 3}, {1, 5}, {1, 3}}}},
    {17, 207, 2, {{{0, 4}, {1, 5}, {4, 6}}, {{4, 6}, {1, 5}, {5, 7}}}},
    {18,
     109,
     5,
     {{{4, 6}, {0, 4}, {0, 1}},
      {{4, 6}, {0, 1}, {6, 7}},
      {{6, 7}, {0, 1}, {1, 3}},
      {{6, 7}, {1, 3}, {3, 7}},
      {{5, 4}, {5, 7}, {5, 1}}}},
    {19,
     111,
     4,
     {{{4, 6}, {0, 4}, {6, 7}}, {{6, 7}, {0, 4}, {3, 7}}, {{0, 4}, {4, 5}, {3, 7}}, {{4, 5}, {5, 7}, {3, 7}}}},
    {20, 231, 2, {{{4, 6}, {4, 0}, {4, 5}}, {{3, 2}, {3, 7}, {3, 1}}}},
    {21, 239, 1, {{{4, 6}, {4, 0}, {4, 5}}}},
    {22, 255, 0, {}},
};
static_assert(sizeof(kCanonical) / sizeof(kCanonical[0]) == CMetaballCaseTable::kNumClasses - 1,
              "one canonical configuration per class (there is no class 9)");

struct TState {
  int map[8];
  int mask;
};

void apply(TState& s, const TPermutation& t) {
  TState out;
  out.mask = 0;
  for (int i = 0; i < 8; ++i) {
    out.map[i] = s.map[t[i]];
    out.mask |= ((s.mask >> t[i]) & 1) << i;
  }
  s = out;
}

const TCanonical* canonicalOf(int mask) {
  for (const TCanonical& c : kCanonical)
    if (c.mask == mask) return &c;
  return nullptr;
}

}  // namespace

CMetaballCaseTable::CMetaballCaseTable() {
  for (int c = 0; c < kNumMasks; ++c) {
    const TCanonical* found = nullptr;
    for (int j = 0; j < 8 && !found; ++j)
      for (int k = 0; k < 4 && !found; ++k)
        for (int l = 0; l < 4 && !found; ++l)
          for (int m = 0; m < 4 && !found; ++m) {
            TState s;
            for (int i = 0; i < 8; ++i) s.map[i] = i;
            s.mask = c;
            for (int r = 0; r < k; ++r) apply(s, kR1);
            for (int r = 0; r < l; ++r) apply(s, kR2);
            for (int r = 0; r < m; ++r) apply(s, kR3);
            if (j & 1) apply(s, kMirrorX);
            if (j & 2) apply(s, kMirrorY);
            if (j & 4) apply(s, kMirrorZ);
            found = canonicalOf(s.mask);
            if (!found) continue;
            TMetaballCase& e = m_cases[c];
            e.cls = found->cls;
            for (int i = 0; i < 8; ++i) e.cornerMap[i] = s.map[i];
            e.flip = uint8_t(((j & 1) + ((j >> 1) & 1) + ((j >> 2) & 1)) & 1);
          }
    if (!found) throw std::logic_error("metaball case table: a mask reaches no canonical configuration");

    // The triangles in emitted order: edge 0, then 1 and 2 (2 and 1 when
    // mirrored), each mapped to the cell's corners.
    const TMetaballCase& e = m_cases[c];
    TMetaballEdges& out = m_edges[c];
    static const int kOrder[2][3] = {{0, 1, 2}, {0, 2, 1}};
    for (int t = 0; t < found->numTriangles; ++t)
      for (int v : kOrder[e.flip]) {
        out.a[out.count] = uint8_t(e.cornerMap[found->edges[t][v][0]]);
        out.b[out.count] = uint8_t(e.cornerMap[found->edges[t][v][1]]);
        ++out.count;
      }
  }
}

const CMetaballCaseTable& CMetaballCaseTable::get() {
  static const CMetaballCaseTable table;
  return table;
}

}  // namespace Engine
