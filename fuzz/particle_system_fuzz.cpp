// The particle system's stored forms on arbitrary bytes. The first byte picks
// what is read from the rest: a particle system (as an effect refers to it),
// a located object on its own (with the system it names), an attribute array
// of floats, vectors or colours, or texture references (written again, read
// back and written once more: the same bytes). A graph read back
// whole is stepped (emitters, forces and zones act on what was read, trails
// follow and renderers draw on the driver's recording double), written again
// and read a second time, then its elements are removed one by one, which
// walks every per-element array the reader accepted.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver3d/tests/recording_driver.h"
#include "fuzz/fuzz_target.h"
#include "fxlib/emitter_kinds.h"
#include "fxlib/face.h"
#include "fxlib/face_look_at.h"
#include "fxlib/force_kinds.h"
#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/register.h"
#include "fxlib/ribbon.h"
#include "fxlib/texture_grouped.h"
#include "fxlib/texture_ref.h"
#include "fxlib/zone.h"
#include "util/memory_stream.h"
#include "util/ref_counter.h"

namespace {

using namespace FXLIB;

enum EKind : uint8_t { kSystem, kLocated, kFloats, kVectors, kColors, kTextureRef, kNumKinds };

typedef Util::CSmartPtr<CParticleSystem> TSystemPtr;

void feed(Util::CMemoryStream& stream, const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  stream.swapBuffer(bytes);
}

// Reads a system; the returned holder owns whatever the read created.
TSystemPtr readSystem(Util::IMStream& stream) {
  CParticleSystem* raw = nullptr;
  try {
    stream.serialTypedPtr(raw);
  } catch (...) {
    TSystemPtr holder(raw);
    throw;
  }
  return TSystemPtr(raw);
}

// Removes every element of every located.
void drain(CParticleSystem& system) {
  for (uint32_t i = 0; i < system.getNbProcess(); ++i) {
    auto* located = static_cast<CPSLocated*>(system.getProcess(i));
    while (located->getSize()) located->deleteElement(0);
  }
}

// A few simulation passes and a drawing pass on the recording driver. The
// split is bounded here so that one input stays fast; the unit tests cover it.
void simulate(CParticleSystem& system) {
  Driver3DTest::CRecordingDriver driver;
  system.setDriver(&driver);
  system.setTimeThreshold(0.05f, 4, true);
  system.setFlagB(CParticleSystem::BypassMaxNumSteps, false);
  std::vector<uint32_t> order;
  for (float dt : {0.01f, 0.3f, 0.02f}) system.step(0, dt, &order);
  system.step(2, 0.02f, &order);
  system.setDriver(nullptr);
  releaseQuadVBs();
  releaseRibbonBuffers();
}

void roundTrip(TSystemPtr system) {
  if (!system) return;  // a null reference
  simulate(*system);
  Util::CMemoryStream out(true);
  CParticleSystem* raw = system.get();
  out.serialTypedPtr(raw);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  TSystemPtr again = readSystem(in);  // what was written must read back
  drain(*again);
  drain(*system);
}

template <class T>
void readAttrib(Util::CMemoryStream& stream) {
  CPSAttrib<T> values;
  values.serial(stream);
  Util::CMemoryStream out(true);
  values.serial(out);
  while (!values.empty()) values.remove(0);
}

typedef Util::CSmartPtr<Driver3D::CTexture> TTexturePtr;

std::vector<uint8_t> writeRefs(const std::vector<TTexturePtr>& textures) {
  Util::CMemoryStream out(true);
  out.setSequentialIds(true);
  for (const TTexturePtr& t : textures) writeTextureRef(out, t.get());
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  return bytes;
}

// Texture references one after the other (the stream's identifier table
// decides which are shared); what they write must read back and write the
// same bytes again.
void textureRefsRoundTrip(Util::CMemoryStream& stream) {
  std::vector<TTexturePtr> textures;
  while (stream.getRemaining() && textures.size() < 64) textures.push_back(readTextureRef(stream));
  const std::vector<uint8_t> written = writeRefs(textures);
  Util::CMemoryStream in(false);
  std::vector<uint8_t> copy = written;
  in.swapBuffer(copy);
  std::vector<TTexturePtr> again;
  for (size_t i = 0; i < textures.size(); ++i) again.push_back(readTextureRef(in));
  if (in.getRemaining() || writeRefs(again) != written) std::abort();
}

void readOne(const uint8_t* data, size_t size) {
  Util::CMemoryStream stream(false);
  feed(stream, data + 1, size - 1);
  switch (data[0] % kNumKinds) {
    case kSystem:
      roundTrip(readSystem(stream));
      break;
    case kLocated: {
      CParticleSystemProcess* raw = nullptr;
      try {
        stream.serialPtr(raw);
      } catch (...) {
        // A failed read leaves the root alone, emptied of links and elements:
        // it stays usable until it is deleted.
        if (raw && raw->isLocated()) {
          auto* located = static_cast<CPSLocated*>(raw);
          while (located->getSize()) located->deleteElement(0);
        }
        delete raw;
        throw;
      }
      if (raw && raw->getOwner()) {
        roundTrip(TSystemPtr(raw->getOwner()));  // the system it names holds it
      } else if (raw) {
        TSystemPtr system(new CParticleSystem);
        if (system->attach(raw)) roundTrip(system);
      }
      break;
    }
    case kFloats:
      readAttrib<float>(stream);
      break;
    case kVectors:
      readAttrib<Util::CVector>(stream);
      break;
    case kColors:
      readAttrib<Util::CRGBA>(stream);
      break;
    case kTextureRef:
      textureRefsRoundTrip(stream);
      break;
  }
}

// Once, after static initialisation (the class registry is a global).
void registerOnce() {
  static const bool registered = (registerClasses(), true);
  (void)registered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  registerOnce();
  return Fuzz::expectingFailures([&] { readOne(data, size); });
}

extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  registerOnce();
  TSystemPtr system(new CParticleSystem);
  auto* first = new CPSLocated;
  auto* second = new CPSLocated;
  system->attach(first);
  system->attach(second);
  first->setCapacity(4);
  second->setCapacity(3);
  second->setInitialLife(2.0f);
  second->addCollisionBufferUser();
  CPSNewElementInfo info;
  for (int i = 0; i < 3; ++i) {
    info.position.set(float(i), 0, 1);
    first->newElement(info);
    second->newElement(info);
  }
  auto* quads = new CPSFaceLookAt(new Driver3D::CTexture2DFile("ball.tga"));
  quads->setMotionBlurCoeff(0.5f);
  quads->setIndependentSizes(true);
  first->bind(quads);
  auto* faces = new CPSFace;
  faces->setSharedRotations(3, 0.5f, 2.0f);
  first->bind(faces);
  auto* ribbon = new CPSRibbon;
  ribbon->setTrailSegmentCount(4);
  first->bind(ribbon);
  auto* dated = new CPSRibbon;
  dated->setSampleByAge(false);
  dated->setTexture(new Driver3D::CTexture2DFile("trail.tga"));
  second->bind(dated);
  second->enableParametricMotion();
  // One of each emitter, force and zone: owned by the first located, aimed at the second.
  CPSEmitter* emitters[] = {new CPSEmitterOmni,  new CPSEmitterDirectionnal, new CPSRadialEmitter,
                            new CPSEmitterConic, new CPSSphericalEmitter,    new CPSEmitterRectangle};
  for (CPSEmitter* e : emitters) {
    first->bind(e);
    e->setEmittedType(second);
  }
  emitters[1]->setEmissionType(CPSEmitter::onDeath);
  emitters[2]->setEmissionType(CPSEmitter::once);
  CPSForce* forces[] = {new CPSSpring,        new CPSDirectionnalForce, new CPSGravity,
                        new CPSBrownianForce, new CPSCentralGravity,    new CPSFluidFriction,
                        new CPSTurbul,        new CPSCylindricVortex,   new CPSMagneticForce};
  for (CPSForce* f : forces) {
    first->bind(f);
    f->attachTarget(second);
  }
  CPSZone* zones[] = {new CPSZonePlane, new CPSZoneSphere, new CPSZoneDisc, new CPSZoneRectangle, new CPSZoneCylinder};
  for (CPSZone* z : zones) {
    first->bind(z);
    z->attachTarget(second);
  }
  system->bindUserParam("seed", 1);
  system->setAutoComputeBBox(false);
  {
    Util::CMemoryStream out(true);
    CParticleSystem* raw = system.get();
    out.serialTypedPtr(raw);
    Fuzz::writeSeed(directory, "system", out.getBuffer().data(), out.getBuffer().size(), kSystem);
  }
  {
    Util::CMemoryStream out(true);
    CParticleSystemProcess* raw = second;
    out.serialPtr(raw);
    Fuzz::writeSeed(directory, "located", out.getBuffer().data(), out.getBuffer().size(), kLocated);
  }
  {
    Util::CMemoryStream out(true);
    Util::CSmartPtr<Driver3D::CTexture> group(new CTextureGrouped({"a.tga", "b.tga"}));
    Util::CSmartPtr<Driver3D::CTexture> bump(new Driver3D::CTexture2DFile("h.tga", Driver3D::kFileDuDv));
    for (Driver3D::CTexture* t : {group.get(), bump.get(), group.get(), bump.get()}) writeTextureRef(out, t);
    Fuzz::writeSeed(directory, "texture_refs", out.getBuffer().data(), out.getBuffer().size(), kTextureRef);
  }
  {
    Util::CMemoryStream out(true);
    first->getPos().serial(out);
    Fuzz::writeSeed(directory, "vectors", out.getBuffer().data(), out.getBuffer().size(), kVectors);
  }
}
