#include "engine/material.h"

#include "sl/builders.h"
#include "util/stream.h"

namespace Engine {

CMaterialBase* CMaterial::clone() const {
  CMaterial* copy = new CMaterial(desc);
  copyBaseTo(*copy);
  return copy;
}

void CMaterial::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("matl"));
  CMaterialBase::serial(stream);
}

CNullMaterial::CNullMaterial() { desc.diffuse = SL::nullShader(); }

CMaterialBase* CNullMaterial::clone() const { return new CNullMaterial; }

bool CNullMaterial::equals(const CMaterialBase& other) const {
  return equalsBase(other) && other.getTypeId() == kTypeId;
}

void CNullMaterial::serial(Util::IMStream& stream) { CMaterialBase::serial(stream); }

}  // namespace Engine
