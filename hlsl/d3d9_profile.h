// Direct3D 9 operations and the table of each target profile (vs_1_1, ps_2_0, ps_1_4): every
// limit, allowed operation, swizzle and slot cost the translator checks lives in that table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Driver3D {
namespace Hlsl {

enum class Op : uint8_t {
  Mov,
  Add,
  Mul,
  Mad,
  Lrp,
  Dp3,
  Dp4,
  Cmp,
  Min,
  Max,
  Sge,
  Slt,
  Abs,
  Frc,
  Rcp,
  Rsq,
  Exp,
  Log,
  Pow,
  Expp,
  Texld,
  Texldp,
  Texldb,
  Texcrd,
  Texkill,
  Phase,
  Count
};
constexpr size_t kOpCount = size_t(Op::Count);

const char* opName(Op op);
// Texture instructions (they lead a ps_1_4 phase and count as texture slots).
inline bool isTextureOp(Op op) {
  return op == Op::Texld || op == Op::Texldp || op == Op::Texldb || op == Op::Texcrd || op == Op::Texkill;
}
inline bool isTextureRead(Op op) { return op == Op::Texld || op == Op::Texldp || op == Op::Texldb; }
// Operations computing each destination lane from the same lane of their sources.
bool isComponentwise(Op op);
// Operations that compute one scalar (replicated to the lanes written).
inline bool isScalarOp(Op op) {
  return op == Op::Rcp || op == Op::Rsq || op == Op::Exp || op == Op::Log || op == Op::Pow;
}

enum class Stage : uint8_t { Vertex, Pixel };
enum class ProfileId : uint8_t { Vs11, Ps20, Ps14, Count };

using Swizzle = std::array<uint8_t, 4>;

struct ProfileTable {
  ProfileId id;
  const char* name;
  Stage stage;
  // Registers.
  unsigned constantRegisters;  // uniforms and literals together
  unsigned temporaries;
  unsigned samplers;         // sampler registers
  unsigned textureStages;    // stages a texture read can name (ps_1_4: texld rN reads stage N)
  unsigned vertexInputs;     // v registers of a vertex program
  unsigned texcoordInputs;   // t registers of a pixel program
  unsigned colourInputs;     // v registers of a pixel program
  unsigned colourOutputs;    // oCn (ps_1_4: the colour is r0)
  unsigned texcoordOutputs;  // oTn of a vertex program
  // Read ports: distinct registers of one file an instruction may read.
  unsigned constantReadPorts;
  unsigned inputReadPorts;
  unsigned texcoordReadPorts;
  // Instruction slots (per phase where the profile has phases).
  unsigned phases;
  unsigned arithmeticSlots;
  unsigned textureSlots;
  unsigned dependentReadDepth;  // 0: not limited by depth
  float literalMagnitude;       // 0: any literal
  // Source swizzles: any swizzle, or only the listed ones.
  bool anySwizzle;
  std::vector<Swizzle> swizzles;
  // Operations.
  uint32_t allowedOps;  // bit per Op
  std::array<uint8_t, kOpCount> slotCost;
  bool saturateModifier;          // _sat on arithmetic
  bool bx2Modifier;               // _bx2 on sources
  bool coordinatesThroughTexcrd;  // arithmetic reads t registers through texcrd (x, y, z / x, y, w)
  bool colourInR0;                // the colour output is what r0 holds at the end
  bool readsWriteStageRegister;   // texld rN reads stage N: each read's destination is fixed
  bool declarations;              // inputs and samplers are declared (dcl)

  bool pixel() const { return stage == Stage::Pixel; }
  bool allows(Op op) const { return (allowedOps >> unsigned(op)) & 1u; }
  unsigned slots(Op op) const { return slotCost[size_t(op)]; }
};

// The table of a profile name ("vs_1_1", "ps_2_0", "ps_1_4", lower case); null when unknown.
const ProfileTable* findProfile(const std::string& name);

}  // namespace Hlsl
}  // namespace Driver3D
