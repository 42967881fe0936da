// Volume fog: a light whose closed mesh bounds a volume of coloured fog. The
// fog thickness along each view ray is accumulated in the alpha channel of the
// colour buffer (back faces, then the linked instances inside the volume with
// the render context's fog-volume material, then front faces, all writing the
// depth-ramp coordinate), and the fog colour is then blended over the scene
// by that alpha. A light without a mesh model, or with a fog depth that is
// not a positive number, draws nothing (logged once).
#pragma once

#include "driver3d/render_states.h"
#include "engine/light.h"
#include "engine/model.h"
#include "util/color.h"

namespace Driver3D {
class CTexture;
}

namespace Engine {

class CMesh;

// The depth ramp of a fog volume seen from a camera: 0 at view depth h - m,
// 1 at h + m (m the fog depth, h the view depth of the volume's centre).
struct TFogRamp {
  float h = 0.0f;
  float m = 0.0f;
  Util::CVector4 viewPlane;   // (0, 0, s, -(h - m) s), s = 1 / (2m)
  Util::CVector4 worldPlane;  // the same plane on world positions
  bool cameraInside = false;  // h < m: the near plane cuts the slab
};

// viewMatrix: world to view space.
TFogRamp fogRampOf(const Util::CMatrix34& viewMatrix, const Util::CVector& centre, float fogDepth);
// A world-space plane on the positions of an object with that world matrix.
Util::CVector4 planeInObjectSpace(const Util::CVector4& worldPlane, const Util::CMatrix34& world);

// The process-wide ramp "fog_volume_ramp": 1 x 128 texels, black with alpha
// truncate(v 255), point filtered and clamped. The fog light's passes read it
// at (0, ramp) and the fog-volume material the same way, so both write the
// same ramp coordinate into alpha.
Driver3D::CTexture* fogVolumeRampTexture();

class CVolumeFogLight : public CLight {
 public:
  CVolumeFogLight() = default;
  ~CVolumeFogLight() override;

  std::string getClassName() const override { return "CVolumeFogLight"; }
  // 'VFOG': tag, the light block, colour (R, G, B, A), fog depth (f32), the
  // fog model as an object reference with its class name.
  void serial(Util::IMStream& stream) override;
  // The model's local box through the world matrix (the position alone
  // without a mesh model).
  void computeBBox(Util::CAABBox& box) override;
  bool usesCasters(CSceneRenderContext& context) override { return false; }
  // The fog step of the scene render.
  void renderFogVolume(CSceneRenderContext& context) override { drawFog(context); }
  void drawFog(CSceneRenderContext& context);

  Util::CRGBA fogColor = Util::CRGBA(255, 255, 255, 255);
  float fogDepth = 100.0f;
  Util::CSmartPtr<IModel> fogModel;

 private:
  // The mesh to draw, or null (logged once) when the light cannot draw.
  CMesh* drawableMesh();
  void drawModel(CSceneRenderContext& context, CMesh& mesh, const Driver3D::CRenderStates& states);
  void loadRampProgram(CSceneRenderContext& context, const Util::CVector4& plane);

  bool m_refusalLogged = false;
};

}  // namespace Engine
