/*
 * Answers, for each kind of animable, which name, default track and slot stand at a parameter
 * index, and builds matrices from the slot values. Within a class the three lookups are parallel
 * and must agree: an index in the list has to give a name, a slot and a default track of that
 * slot's value type. The shared names and default tracks are handed out by reference and pointer,
 * and the caller does not own them. The matrix functions only read the slots, so they reflect
 * whatever was written last.
 */
#include "anim/animable.h"

#include "anim/track.h"
#include "anim/track_set_player.h"

namespace Anim {

namespace {

// Returned by reference for an index outside the list, so it has to outlive the call.
const std::string g_noName;

// The parameter names and the constant default tracks, shared by every
// animable of a kind; they live until exit.
const std::string g_pos = "Pos";
const std::string g_targetPos = "TargetPos";
const std::string g_roll = "Roll";
const std::string g_fov = "FOV";
const std::string g_rot = "Rot";
const std::string g_scale = "Scale";
const std::string g_scaleQuat = "ScaleQuat";

const CTrackConstVector g_zeroVector(Util::CVector(0.0f, 0.0f, 0.0f));
const CTrackConstVector g_unitScale(Util::CVector(1.0f, 1.0f, 1.0f));
const CTrackConstFloat g_zeroFloat(0.0f);
const CTrackConstQuat g_identityQuat(Util::CQuat(1.0f, 0.0f, 0.0f, 0.0f));

}  // namespace

const std::string& IAnimable::getParamName(unsigned) const { return g_noName; }

IAnimable::~IAnimable() {
  // By now the derived part and its slots are gone, so a virtual call made during the unbind would
  // reach IAnimable's own versions.
  if (m_player) m_player->unbind(this);
}

// --- CAnimablePos --------------------------------------------------------------

const std::string& CAnimablePos::getParamName(unsigned index) const { return index == 0 ? g_pos : g_noName; }

const CTrackBase* CAnimablePos::getDefaultTrack(unsigned index) const { return index == 0 ? &g_zeroVector : nullptr; }

CAnimed* CAnimablePos::getAnimed(unsigned index) { return index == 0 ? &pos : nullptr; }

// --- CAnimablePosTarget --------------------------------------------------------

const std::string& CAnimablePosTarget::getParamName(unsigned index) const {
  switch (index) {
    case 1:
      return g_targetPos;
    case 2:
      return g_roll;
    case 3:
      return g_fov;
    default:
      return CAnimablePos::getParamName(index);
  }
}

const CTrackBase* CAnimablePosTarget::getDefaultTrack(unsigned index) const {
  switch (index) {
    case 1:
      return &g_zeroVector;
    case 2:
    case 3:
      return &g_zeroFloat;
    default:
      return CAnimablePos::getDefaultTrack(index);
  }
}

CAnimed* CAnimablePosTarget::getAnimed(unsigned index) {
  switch (index) {
    case 1:
      return &targetPos;
    case 2:
      return &roll;
    case 3:
      return &fov;
    default:
      return CAnimablePos::getAnimed(index);
  }
}

Util::CMatrix34 CAnimablePosTarget::computeMatrix() const {
  Util::CMatrix34 m;
  // A segment from (0, 5, 0) to (0, 0, 0) runs along the up hint, which then cannot fix the roll;
  // the last argument decides the frame instead.
  m.setSegmentFrame(pos.value, targetPos.value, -roll.value, Util::CVector(0.0f, 1.0f, 0.0f),
                    Util::CVector(0.0f, 0.0f, 1.0f));
  return m;
}

// --- CAnimableTransform --------------------------------------------------------

const std::string& CAnimableTransform::getParamName(unsigned index) const {
  switch (index) {
    case 0:
      return g_pos;
    case 1:
      return g_rot;
    case 2:
      return g_scale;
    case 3:
      return g_scaleQuat;
    default:
      return g_noName;
  }
}

const CTrackBase* CAnimableTransform::getDefaultTrack(unsigned index) const {
  switch (index) {
    case 0:
      return &g_zeroVector;
    case 1:
    case 3:
      return &g_identityQuat;
    case 2:
      return &g_unitScale;
    default:
      return nullptr;
  }
}

CAnimed* CAnimableTransform::getAnimed(unsigned index) {
  switch (index) {
    case 0:
      return &pos;
    case 1:
      return &rot;
    case 2:
      return &scale;
    case 3:
      return &scaleQuat;
    default:
      return nullptr;
  }
}

Util::CMatrix34 CAnimableTransform::computeMatrix() const {
  const Util::CMatrix3 r = rot.value.toMatrix3();
  const Util::CMatrix3 q = scaleQuat.value.toMatrix3();
  Util::CMatrix3 s;
  s.setScale(scale.value);
  // Only Q is inverted, so a zero in the scale causes no division by zero. With scale (2, 2, 2) Q
  // cancels and the result is 2 R.
  return Util::CMatrix34(r * q * s * q.inverted(), pos.value);
}

}  // namespace Anim
