// Effect files: one stored particle system kept as bytes by a shape, which
// makes a new, independent system from them each time an instance of the
// effect is needed, and carries the process order those systems share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/geometry.h"
#include "util/memory_stream.h"

namespace FXLIB {

class CParticleSystem;

// Limits and constants of effect files, in one place.
struct CEffectFileLimits {
  static constexpr uint32_t kTag = 0x50414853;  // the bytes S, H, A, P
  static constexpr const char* kClassName = "CParticleSystemShape";
  static constexpr const char* kBadFormat = "Bad fx format";
  static constexpr int kShapeVersion = 6;
  static constexpr float kDefaultMaxViewDist = 1000.0f;
};

class CParticleSystemShape {
 public:
  // Version 6 (layout in the .cpp). Reading takes the system bytes (their
  // length bounded by the bytes left) and leaves them ready to instantiate.
  void serial(Util::IMStream& stream);

  // A new system read from the stored bytes; the caller owns it. Every call
  // starts from position 0 with an empty identifier table, so systems share
  // nothing. Read errors throw and leave nothing allocated.
  CParticleSystem* instantiate();

  // The order the first stepping system of this shape fills (see
  // CParticleSystem::step).
  std::vector<uint32_t>& getProcessOrder() { return m_processOrder; }

  bool hasBBox() const { return m_boxGiven; }
  const Util::CAABBox& getBBox() const { return m_box; }
  float getMaxViewDist() const { return m_maxViewDist; }
  size_t getSystemByteCount() const { return m_systemBytes.getBuffer().size(); }

  // Stores system (written to a memory stream) as this shape's bytes.
  void setSystem(CParticleSystem& system);
  void setBBox(const Util::CAABBox* box);
  void setMaxViewDist(float distance) { m_maxViewDist = distance; }

 private:
  bool m_boxGiven = false;
  Util::CAABBox m_box;
  std::vector<uint32_t> m_processOrder;
  Util::CMemoryStream m_systemBytes{false};
  float m_maxViewDist = CEffectFileLimits::kDefaultMaxViewDist;
};

// Reads an effect file's header (12 bytes, not checked), its class name
// ("Bad fx format" when it is not "CParticleSystemShape") and the shape.
// Throws on any error; nothing half-read is kept.
std::unique_ptr<CParticleSystemShape> readEffectFile(Util::IMStream& stream);
// Opens name through the file stream (disk, then memory files) and reads it.
std::unique_ptr<CParticleSystemShape> readEffectFile(const std::string& name);

// Writes what readEffectFile reads: the header S, H, A, P and two zero words,
// the class name and the shape (version 6) holding system, with the box when
// one is given and zeros for the fields the reader drops.
void writeEffectFile(Util::IMStream& stream, CParticleSystem& system, const Util::CAABBox* box = nullptr,
                     float maxViewDist = CEffectFileLimits::kDefaultMaxViewDist);

}  // namespace FXLIB
