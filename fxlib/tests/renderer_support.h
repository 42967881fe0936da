// A particle system with one located and a driver that keeps what the
// renderers send: register 4, the vertex shader, the quad and indexed draws.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver3d/tests/recording_driver.h"
#include "fxlib/located.h"
#include "fxlib/particle_limits.h"
#include "fxlib/particle_system.h"
#include "fxlib/quad.h"
#include "fxlib/register.h"
#include "fxlib/ribbon.h"

namespace FXTest {

class CDrawDriver : public Driver3DTest::CRecordingDriver {
 public:
  float reg4[4] = {-1, -1, -1, -1};
  Driver3D::CVertexShader* shader = nullptr;
  std::vector<uint32_t> quadDraws;     // quads per drawQuads
  std::vector<uint32_t> indexedDraws;  // triangles per drawIndexedTriangles
  Driver3D::IIndexBuffer* lastIndices = nullptr;

  void setVertexShaderConstant4f(uint32_t reg, float x, float y, float z, float w) override {
    if (reg == 4) {
      reg4[0] = x;
      reg4[1] = y;
      reg4[2] = z;
      reg4[3] = w;
    }
  }
  void setVertexShader(Driver3D::CVertexShader* s) override { shader = s; }
  void drawQuads(uint32_t first, uint32_t count) override { quadDraws.push_back(count); }
  void drawIndexedTriangles(Driver3D::IIndexBuffer* indices, uint32_t, uint32_t count, uint32_t) override {
    indexedDraws.push_back(count);
    lastIndices = indices;
  }
};

// The driver is declared first, so it outlives the system and the shared
// buffers made on it are released before it goes.
struct CScene {
  CDrawDriver driver;
  Util::CSmartPtr<FXLIB::CParticleSystem> system;
  FXLIB::CPSLocated* located;

  explicit CScene(uint32_t capacity = 16) : system(new FXLIB::CParticleSystem), located(new FXLIB::CPSLocated) {
    FXLIB::registerClasses();
    system->attach(located);
    located->setCapacity(capacity);
    system->setDriver(&driver);
  }
  ~CScene() {
    FXLIB::releaseQuadVBs();
    FXLIB::releaseRibbonBuffers();
    system->setDriver(nullptr);
    system = nullptr;
  }
  void add(const Util::CVector& pos, const Util::CVector& speed = Util::CVector()) {
    FXLIB::CPSNewElementInfo info;
    info.position = pos;
    info.speed = speed;
    located->newElement(info);
  }
  // The camera at the origin looking along +y, up +z, right +x.
  void cameraAlongY() {
    Util::CMatrix34 identity;
    identity.setIdentity();
    system->setViewMatrix(identity);
  }
};

// Deletes a bound object read on its own, with the located and system the
// read created for its owner (which hold it).
inline void releaseRead(FXLIB::CPSLocatedBindable* object) {
  FXLIB::CPSLocated* owner = object ? object->getOwner() : nullptr;
  if (owner && owner->getOwner()) {
    Util::CSmartPtr<FXLIB::CParticleSystem> system(owner->getOwner());
    return;
  }
  if (owner) {
    delete owner;
    return;
  }
  delete object;
}

// The positions (first three floats) of the vertices of a kept vertex buffer.
inline std::vector<Util::CVector> positionsOf(const Driver3D::CVertexBuffer& vb, uint32_t count) {
  std::vector<Util::CVector> out;
  const std::vector<uint8_t>& data = vb.getData();
  for (uint32_t i = 0; i < count && (i + 1) * vb.getVertexSize() <= data.size(); ++i) {
    Util::CVector v;
    std::memcpy(&v, &data[i * vb.getVertexSize()], sizeof(v));
    out.push_back(v);
  }
  return out;
}

}  // namespace FXTest
