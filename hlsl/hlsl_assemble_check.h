// Platform world: installs D3DXAssembleShader as the compiler layer's assembly check, so that
// every compiled program is assembled before it is returned.
#pragma once

namespace Driver3D {
namespace Hlsl {

void installD3DXAssemblyCheck();

}  // namespace Hlsl
}  // namespace Driver3D
