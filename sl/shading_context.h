// The per-draw state that shader parameters and shader textures read just
// before a program is drawn: clocks, the drawn object's matrices, the viewer and
// the light in the object's space, the current pass's textures, the specular
// cube maps and the bones of a skinned mesh. The owner, the lights, the passes
// and the meshes write the plain fields; the context itself only derives the
// model-view-projection matrix and the normal rows from the driver's current
// world matrix, and caches them until that matrix changes.
#pragma once

#include <cstdint>
#include <vector>

#include "driver3d/driver.h"
#include "driver3d/texture.h"
#include "util/matrix.h"
#include "util/obs_ptr.h"
#include "util/ref_counter.h"
#include "util/vector.h"

namespace SL {

class CShadingContext : public Util::CObsPtrTarget {
 public:
  // Bands of the specular factor, one cube map each.
  static const uint32_t kNumSpecularCubeMaps = 16;

  CShadingContext() = default;
  CShadingContext(const CShadingContext&) = delete;
  CShadingContext& operator=(const CShadingContext&) = delete;
  ~CShadingContext() override = default;

  // Reads the driver's world matrix and marks every derived value stale. Call
  // it whenever the driver's world matrix has been changed. Without a driver
  // the last matrix is kept (the marks are still set).
  void updateWorldMatrix();
  // The driver's model-view-projection matrix, read again after each
  // updateWorldMatrix.
  const Util::CMatrix4& getMVP();
  // Row i (0..3) of the normal matrix of the world transform, and of the
  // model-view transform; (0, 0, 0, 0) for a row index beyond 3.
  const Util::CVector4& getNormalModelRow(uint32_t i);
  const Util::CVector4& getNormalModelViewRow(uint32_t i);

  // --- written by the owner of the context before a draw
  // The back buffer's size (the scene code's "screen width and height").
  uint32_t backBufferWidth = 0, backBufferHeight = 0;
  double time = 0.0;           // seconds: the demo time, the date of the drawn scene
  double localTime = 0.0;      // 0..1: progress of the running event or scene
  double frameDelta = 0.0;     // seconds since the drawn scene's previous draw
  Util::CVector localViewer;   // the camera in the drawn object's space
  Util::CMatrix4 mvp;          // the driver's model-view-projection matrix
  Util::CMatrix4 modelView;    // the driver's model-view matrix
  Util::CVector4 fogGradient;  // dotted with a clip position: fog amount

  // --- written by the light, pass and mesh code
  Util::CVector localLight;  // the light in the drawn object's space
  float lightRadius = 0.0f;
  Util::CVector4 lightColor;            // red, green, blue, 1
  float specularFactor = 0.0f;          // the material's specular factor ("specularity"), 0..1
  Util::CMatrix34 modelMatrix;          // object to world (the instance's world matrix)
  Util::CMatrix34 invertedModelMatrix;  // world to object
  Util::CMatrix34 worldToLight;
  Util::CMatrix34 viewMatrix;            // world to view; its 3 x 3 part turns normals
  Util::CMatrix34 cameraMatrix;          // the camera's placement (view to world)
  Util::CMatrix34 lightMatrix;           // the light's placement (light to world)
  Util::CVector4 screenProjectionScale;  // scale and offset of screen-projected coordinates
  Util::CSmartPtr<Driver3D::CTexture> specularCubeMaps[kNumSpecularCubeMaps];  // see specular_cube_map.h
  // The current pass's first and second probe textures.
  Util::CObsPtr<Driver3D::CTexture> reflectionTexture;
  Util::CObsPtr<Driver3D::CTexture> refractionTexture;
  Util::CObsPtr<Driver3D::CTexture> spotTexture;
  Util::CMatrix4 spotShadowProjection;  // object-independent part of the spot's shadow projection
  Util::CObsPtr<Driver3D::CTexture> shadowMap;
  Util::CObsPtr<Driver3D::CTexture> visibilityBuffer;  // the coverage estimate's result ("vbuffer")
  float spotFarPlaneDistance = 0.0f;                   // a parameter uploads its inverse
  Util::CVector4 depthPlane;                           // view-space depth plane of a colour-encoded shadow map
  Util::CVector4 volumeFogGradient;                    // the fog volume's gradient plane in world space
  std::vector<Util::CMatrix34> bones;                  // the skinned mesh's bone matrices

  // The driver whose current matrices the derived values come from.
  Util::CObsPtr<Driver3D::IDriver> driver;

 private:
  void refreshNormalModelRows();
  void refreshNormalModelViewRows();

  bool m_mvpStale = true;
  bool m_normalModelStale = true;
  bool m_normalModelViewStale = true;
  Util::CMatrix4 m_cachedMVP;
  Util::CMatrix4 m_worldMatrix;
  Util::CVector4 m_normalModelRows[4];
  Util::CVector4 m_normalModelViewRows[4];
};

}  // namespace SL
