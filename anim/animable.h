// Animables: what an animated object exposes to a track-set player. Each has a
// fixed list of named parameters, each with its own animated slot and a
// constant default track that drives it when the set has no track of that
// name; after the player has written every slot, `apply` hands the values to
// the object. The player that binds an animable is recorded in it, so an
// animable that dies unbinds itself.
#pragma once

#include <string>

#include "anim/animed.h"
#include "util/matrix.h"

namespace Anim {

class CTrackBase;
class CTrackSetPlayer;

class IAnimable {
 public:
  IAnimable() = default;
  IAnimable(const IAnimable&) = delete;
  IAnimable& operator=(const IAnimable&) = delete;

  // The operations below keep this order (their slot order).
  virtual unsigned getParamCount() const { return 0; }
  // The parameter's name, valid until exit; the empty name outside the list.
  virtual const std::string& getParamName(unsigned index) const;
  // The constant track of the parameter's default; null outside the list.
  virtual const CTrackBase* getDefaultTrack(unsigned index) const { return nullptr; }
  // The parameter's slot; null outside the list.
  virtual CAnimed* getAnimed(unsigned index) { return nullptr; }
  // Unbinds from the player that holds this animable, if any.
  virtual ~IAnimable();
  // Writes the slots' values into the owner (nothing in the base).
  virtual void apply() {}

  CTrackSetPlayer* getPlayer() const { return m_player; }

 private:
  friend class CTrackSetPlayer;
  CTrackSetPlayer* m_player = nullptr;
};

// A position: "Pos" (vector, default (0, 0, 0)).
class CAnimablePos : public IAnimable {
 public:
  unsigned getParamCount() const override { return 1; }
  const std::string& getParamName(unsigned index) const override;
  const CTrackBase* getDefaultTrack(unsigned index) const override;
  CAnimed* getAnimed(unsigned index) override;

  CAnimedVector pos;
};

// A position looking at a target: "Pos", "TargetPos" (vectors, default
// (0, 0, 0)), "Roll" and "FOV" (floats, default 0). Cameras and spot lights.
class CAnimablePosTarget : public CAnimablePos {
 public:
  unsigned getParamCount() const override { return 4; }
  const std::string& getParamName(unsigned index) const override;
  const CTrackBase* getDefaultTrack(unsigned index) const override;
  CAnimed* getAnimed(unsigned index) override;

  // The frame at "Pos" whose z axis points at "TargetPos", turned by minus
  // "Roll" (radians) about that axis, with the up hint (0, 1, 0) and the
  // fallback axis (0, 0, 1). "FOV" is kept in its slot; nothing reads it.
  Util::CMatrix34 computeMatrix() const;

  CAnimedVector targetPos;
  CAnimedFloat roll;
  CAnimedFloat fov;
};

// A full transform: "Pos" (vector, default (0, 0, 0)), "Rot" (quaternion,
// default identity), "Scale" (vector, default (1, 1, 1)) and "ScaleQuat"
// (quaternion, default identity): the orientation of the scale axes.
class CAnimableTransform : public IAnimable {
 public:
  unsigned getParamCount() const override { return 4; }
  const std::string& getParamName(unsigned index) const override;
  const CTrackBase* getDefaultTrack(unsigned index) const override;
  CAnimed* getAnimed(unsigned index) override;

  // Rotation R Q S Q^-1 (R of "Rot", Q of "ScaleQuat", S the diagonal of
  // "Scale", row-major products in that order); translation "Pos".
  Util::CMatrix34 computeMatrix() const;

  CAnimedVector pos;
  CAnimedQuat rot{Util::CQuat(1.0f, 0.0f, 0.0f, 0.0f)};
  CAnimedVector scale{Util::CVector(1.0f, 1.0f, 1.0f)};
  CAnimedQuat scaleQuat{Util::CQuat(1.0f, 0.0f, 0.0f, 0.0f)};
};

}  // namespace Anim
