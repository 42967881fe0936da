// The nesting count of makers being read.
#include "fxlib/maker_tree.h"

#include <stdexcept>

namespace FXLIB {

namespace {
// Makers are read on one thread (the one that loads effects).
uint32_t g_readDepth = 0;
}  // namespace

CPSMakerReadDepth::CPSMakerReadDepth(bool reading) : m_counted(reading) {
  if (!m_counted) return;
  if (g_readDepth >= CPSMakerLimits::kMaxTreeDepth) {
    m_counted = false;
    throw std::runtime_error("Attribute makers nested too deeply");
  }
  ++g_readDepth;
}

CPSMakerReadDepth::~CPSMakerReadDepth() {
  if (m_counted) --g_readDepth;
}

}  // namespace FXLIB
