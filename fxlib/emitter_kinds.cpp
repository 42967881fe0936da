#include "fxlib/emitter_kinds.h"

#include "fxlib/bindable_register.h"
#include "fxlib/located.h"
#include "fxlib/ps_random.h"
#include "fxlib/read_session.h"
#include "util/class_registry.h"

namespace FXLIB {

namespace {

// A uniform value in [-1, 1].
float uniform() { return float(Random::rand()) * 2.0f / float(Random::kMax) - 1.0f; }

Util::CVector uniformVector() {
  // Drawn x, then y, then z.
  const float x = uniform();
  const float y = uniform();
  const float z = uniform();
  return Util::CVector(x, y, z);
}

template <class T>
void resizeArray(CPSAttrib<T>& a, uint32_t capacity, uint32_t size) {
  a.setMaxSize(capacity);
  a.reserve(std::min(capacity, size + CPSLocatedLimits::kMaxRoomAhead));
}

void serialVector(Util::IMStream& stream, Util::CVector& v) {
  stream.serial(v.x);
  stream.serial(v.y);
  stream.serial(v.z);
}

}  // namespace

void CPSModulatedEmitterKind::serialKindHeader(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSEmitter::serial(stream);
  serialModulation(stream);
  scope.commit();
}

void CPSEmitterOmni::emit(const Util::CVector& src, uint32_t index, Util::CVector& pos, Util::CVector& speed) {
  const float x = float(Random::rand() % 1000 - 500) * 0.002f;
  const float y = float(Random::rand() % 1000 - 500) * 0.002f;
  const float z = float(Random::rand() % 1000 - 500) * 0.002f;
  pos = src;
  speed = Util::CVector(x, y, z).normed() * speedFor(index);
}

void CPSEmitterDirectionnal::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSEmitter::serial(stream);
  serialModulation(stream);
  serialVector(stream, m_dir);
  scope.commit();
}

void CPSEmitterDirectionnal::emit(const Util::CVector& src, uint32_t index, Util::CVector& pos, Util::CVector& speed) {
  pos = src;
  speed = m_dir * speedFor(index);
}

void CPSRadialEmitter::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSEmitterDirectionnal::serial(stream);
  scope.commit();
}

void CPSRadialEmitter::emit(const Util::CVector& src, uint32_t index, Util::CVector& pos, Util::CVector& speed) {
  const Util::CVector r = uniformVector();
  const Util::CVector w = r - m_dir * Util::CVector::dot(r, m_dir);
  pos = src;
  speed = w.normed() * speedFor(index);
}

void CPSEmitterConic::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSEmitterDirectionnal::serial(stream);
  stream.serial(m_radius);
  scope.commit();
}

void CPSEmitterConic::emit(const Util::CVector& src, uint32_t index, Util::CVector& pos, Util::CVector& speed) {
  Util::CVector r = uniformVector();
  const float length = r.norm();
  r = length == 0.0f ? r : r * (m_radius / length);
  const Util::CVector w = m_dir + r - m_dir * Util::CVector::dot(r, m_dir);
  pos = src;
  speed = w.normed() * speedFor(index);
}

// --- spherical

void CPSSphericalEmitter::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSEmitter::serial(stream);
  serialModulation(stream);
  m_radius.serial(stream);
  scope.commit();
}

void CPSSphericalEmitter::emit(const Util::CVector& src, uint32_t index, Util::CVector& pos, Util::CVector& speed) {
  const Util::CVector u = uniformVector().normed();
  pos = src + u * m_radius[index];
  speed = u * speedFor(index);
}

void CPSSphericalEmitter::newKindElement(const CPSNewElementInfo& info) {
  newModulatedElement(info);
  m_radius.insert(1.0f);
}

void CPSSphericalEmitter::deleteKindElement(uint32_t index) {
  deleteModulatedElement(index);
  if (index < m_radius.size()) m_radius.remove(index);
}

void CPSSphericalEmitter::resizeKind(uint32_t capacity) {
  resizeModulated(capacity);
  resizeArray(m_radius, capacity, m_owner ? m_owner->getSize() : 0);
}

void CPSSphericalEmitter::fitKindAfterRead(uint32_t size, uint32_t capacity) {
  resizeModulated(capacity);
  m_radius.fit(size, capacity, 1.0f);
}

void CPSSphericalEmitter::setMatrix(uint32_t index, const Util::CMatrix34& matrix) {
  m_owner->getPos()[index] = matrix.t;
}

Util::CMatrix34 CPSSphericalEmitter::getMatrix(uint32_t index) const {
  return Util::CMatrix34(Util::g_identityMatrix3, m_owner->getPos()[index]);
}

// --- rectangle

CPSEmitterRectangle::CPSEmitterRectangle() {
  m_basis.setMaxSize(1);
  m_width.setMaxSize(1);
  m_height.setMaxSize(1);
}

void CPSEmitterRectangle::serial(Util::IMStream& stream) {
  CPSReadScope scope(stream.isReading(), this);
  stream.serialVersion(1);
  CPSEmitter::serial(stream);
  serialModulation(stream);
  m_basis.serial(stream);
  m_width.serial(stream);
  m_height.serial(stream);
  serialVector(stream, m_dir);
  scope.commit();
}

void CPSEmitterRectangle::emit(const Util::CVector& src, uint32_t index, Util::CVector& pos, Util::CVector& speed) {
  const CPlaneBasis& basis = m_basis[index];
  const float a = float(Random::rand() % 32000) * 2.0f / 32000.0f - 1.0f;
  const float b = float(Random::rand() % 32000) * 2.0f / 32000.0f - 1.0f;
  pos = src + basis.X * (a * m_width[index]) + basis.Y * (b * m_height[index]);
  speed = (basis.X * m_dir.x + basis.Y * m_dir.y + basis.getNormal() * m_dir.z) * speedFor(index);
}

void CPSEmitterRectangle::newKindElement(const CPSNewElementInfo& info) {
  newModulatedElement(info);
  m_basis.insert(CPlaneBasis(Util::CVector(0.0f, 0.0f, 1.0f)));
  m_width.insert(1.0f);
  m_height.insert(1.0f);
}

void CPSEmitterRectangle::deleteKindElement(uint32_t index) {
  deleteModulatedElement(index);
  if (index < m_basis.size()) m_basis.remove(index);
  if (index < m_width.size()) m_width.remove(index);
  if (index < m_height.size()) m_height.remove(index);
}

void CPSEmitterRectangle::resizeKind(uint32_t capacity) {
  resizeModulated(capacity);
  const uint32_t size = m_owner ? m_owner->getSize() : 0;
  resizeArray(m_basis, capacity, size);
  resizeArray(m_width, capacity, size);
  resizeArray(m_height, capacity, size);
}

void CPSEmitterRectangle::fitKindAfterRead(uint32_t size, uint32_t capacity) {
  resizeModulated(capacity);
  m_basis.fit(size, capacity, CPlaneBasis(Util::CVector(0.0f, 0.0f, 1.0f)));
  m_width.fit(size, capacity, 1.0f);
  m_height.fit(size, capacity, 1.0f);
}

void CPSEmitterRectangle::setScale(uint32_t index, const Util::CVector& scale) {
  m_width[index] = scale.x;
  m_height[index] = scale.y;
}

void CPSEmitterRectangle::setScale(uint32_t index, float scale) {
  m_width[index] = scale;
  m_height[index] = scale;
}

Util::CVector CPSEmitterRectangle::getScale(uint32_t index) const {
  return Util::CVector(m_width[index], m_height[index], 1.0f);
}

void CPSEmitterRectangle::setMatrix(uint32_t index, const Util::CMatrix34& matrix) {
  m_owner->getPos()[index] = matrix.t;
  m_basis[index] = CPlaneBasis(matrix.m.getI(), matrix.m.getJ());
}

Util::CMatrix34 CPSEmitterRectangle::getMatrix(uint32_t index) const {
  const CPlaneBasis& b = m_basis[index];
  Util::CMatrix34 m;
  m.setRot(b.X, b.Y, b.getNormal());
  m.t = m_owner->getPos()[index];
  return m;
}

void registerEmitterClasses() {
  Util::registerClass<CPSEmitterOmni>("CPSEmitterOmni");
  Util::registerClass<CPSEmitterDirectionnal>("CPSEmitterDirectionnal");
  Util::registerClass<CPSEmitterRectangle>("CPSEmitterRectangle");
  Util::registerClass<CPSEmitterConic>("CPSEmitterConic");
  Util::registerClass<CPSSphericalEmitter>("CPSSphericalEmitter");
  Util::registerClass<CPSRadialEmitter>("CPSRadialEmitter");
}

}  // namespace FXLIB
