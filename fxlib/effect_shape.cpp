#include "fxlib/effect_shape.h"

#include <stdexcept>

#include "fxlib/particle_system.h"
#include "util/file_stream.h"

namespace FXLIB {

namespace {

// Moves n dropped bytes: skipped on reading, zeros on writing.
void dropBytes(Util::IMStream& stream, size_t n) {
  uint8_t zeros[16] = {};
  while (n) {
    const size_t chunk = n < sizeof(zeros) ? n : sizeof(zeros);
    stream.serial(zeros, chunk);
    n -= chunk;
  }
}

}  // namespace

// Version 6: version byte; u32 length L and L system bytes; (v > 1) 4 x (byte,
// u32), dropped; (v > 2) 3 x (byte, 3 floats) and a u32, dropped; (v > 3) the
// maximum view distance and two dropped bytes; (v > 4) box-given byte and,
// when set, min and max (3 floats each); (v > 5) one dropped byte.
void CParticleSystemShape::serial(Util::IMStream& stream) {
  const int version = stream.serialVersion(CEffectFileLimits::kShapeVersion);
  if (stream.isReading()) {
    uint32_t length = 0;
    stream.serialCount(length);  // bounded by the bytes left
    std::vector<uint8_t> bytes(length);
    if (length) stream.serial(bytes.data(), length);
    m_systemBytes.reset(false);
    m_systemBytes.swapBuffer(bytes);
  } else {
    std::vector<uint8_t> bytes = m_systemBytes.getBuffer();
    uint32_t length = uint32_t(bytes.size());
    stream.serial(length);
    if (length) stream.serial(bytes.data(), length);
  }
  if (version > 1) dropBytes(stream, 4 * (1 + 4));
  if (version > 2) dropBytes(stream, 3 * (1 + 12) + 4);
  if (version > 3) {
    stream.serial(m_maxViewDist);
    dropBytes(stream, 2);
  }
  if (version > 4) {
    stream.serial(m_boxGiven);
    if (m_boxGiven) {
      for (float* v : {&m_box.min.x, &m_box.min.y, &m_box.min.z, &m_box.max.x, &m_box.max.y, &m_box.max.z})
        stream.serial(*v);
    }
  }
  if (version > 5) dropBytes(stream, 1);
}

CParticleSystem* CParticleSystemShape::instantiate() {
  m_systemBytes.seek(0);
  m_systemBytes.clearObjectIds();
  CParticleSystem* system = nullptr;
  try {
    m_systemBytes.serialTypedPtr(system);
  } catch (...) {
    // The reader hands the system out before its data: drop what was made.
    Util::CSmartPtr<CParticleSystem> holder(system);
    m_systemBytes.clearObjectIds();
    throw;
  }
  m_systemBytes.clearObjectIds();
  return system;
}

void CParticleSystemShape::setSystem(CParticleSystem& system) {
  Util::CMemoryStream out(true);
  out.setSequentialIds(true);  // the bytes do not depend on where objects live
  CParticleSystem* raw = &system;
  out.serialTypedPtr(raw);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  m_systemBytes.reset(false);
  m_systemBytes.swapBuffer(bytes);
}

void CParticleSystemShape::setBBox(const Util::CAABBox* box) {
  m_boxGiven = box != nullptr;
  m_box = box ? *box : Util::CAABBox();
}

std::unique_ptr<CParticleSystemShape> readEffectFile(Util::IMStream& stream) {
  uint32_t header[3];
  for (uint32_t& word : header) stream.serial(word);
  std::string className;
  stream.serialString(className);
  if (className != CEffectFileLimits::kClassName) throw std::runtime_error(CEffectFileLimits::kBadFormat);
  auto shape = std::make_unique<CParticleSystemShape>();
  shape->serial(stream);
  return shape;
}

std::unique_ptr<CParticleSystemShape> readEffectFile(const std::string& name) {
  Util::CFileStream file;
  file.open(name, false);
  return readEffectFile(file);
}

void writeEffectFile(Util::IMStream& stream, CParticleSystem& system, const Util::CAABBox* box, float maxViewDist) {
  uint32_t header[3] = {CEffectFileLimits::kTag, 0, 0};
  for (uint32_t& word : header) stream.serial(word);
  std::string className = CEffectFileLimits::kClassName;
  stream.serialString(className);
  CParticleSystemShape shape;
  shape.setSystem(system);
  shape.setBBox(box);
  shape.setMaxViewDist(maxViewDist);
  shape.serial(stream);
}

}  // namespace FXLIB

namespace FXLIB {

bool CParticleSystem::merge(CParticleSystemShape& shape) {
  CParticleSystem* other = shape.instantiate();
  return other ? merge(other) : false;
}

}  // namespace FXLIB
