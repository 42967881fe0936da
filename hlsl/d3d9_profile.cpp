#include "hlsl/d3d9_profile.h"

namespace Driver3D {
namespace Hlsl {
namespace {

const char* const kOpNames[] = {"mov", "add",  "mul",   "mad",    "lrp",    "dp3",    "dp4",     "cmp",  "min",
                                "max", "sge",  "slt",   "abs",    "frc",    "rcp",    "rsq",     "exp",  "log",
                                "pow", "expp", "texld", "texldp", "texldb", "texcrd", "texkill", "phase"};
static_assert(sizeof(kOpNames) / sizeof(kOpNames[0]) == kOpCount, "one name per operation");

constexpr uint32_t ops(std::initializer_list<Op> list) {
  uint32_t bits = 0;
  for (Op op : list) bits |= 1u << unsigned(op);
  return bits;
}
static_assert(kOpCount <= 32, "operation sets are 32-bit masks");

// Slot costs indexed by Op: one slot unless listed.
constexpr std::array<uint8_t, kOpCount> costs(std::initializer_list<std::pair<Op, uint8_t>> list) {
  std::array<uint8_t, kOpCount> c{};
  for (size_t i = 0; i < kOpCount; ++i) c[i] = 1;
  c[size_t(Op::Phase)] = 0;
  for (const auto& p : list) c[size_t(p.first)] = p.second;
  return c;
}

const Swizzle kIdentity{{0, 1, 2, 3}};
const Swizzle kX{{0, 0, 0, 0}}, kY{{1, 1, 1, 1}}, kZ{{2, 2, 2, 2}}, kW{{3, 3, 3, 3}};

const ProfileTable kProfiles[] = {
    {ProfileId::Vs11,
     "vs_1_1",
     Stage::Vertex,
     /*constantRegisters*/ 256,  // the device's count: the skinning bone array alone needs 124
     /*temporaries*/ 12,
     /*samplers*/ 0,
     /*textureStages*/ 0,
     /*vertexInputs*/ 16,
     /*texcoordInputs*/ 0,
     /*colourInputs*/ 0,
     /*colourOutputs*/ 2,
     /*texcoordOutputs*/ 8,
     /*constantReadPorts*/ 1,
     /*inputReadPorts*/ 1,
     /*texcoordReadPorts*/ 1,
     /*phases*/ 1,
     /*arithmeticSlots*/ 128,
     /*textureSlots*/ 0,
     /*dependentReadDepth*/ 0,
     /*literalMagnitude*/ 0.f,
     /*anySwizzle*/ true,
     {},
     ops({Op::Mov, Op::Add, Op::Mul, Op::Mad, Op::Dp3, Op::Dp4, Op::Min, Op::Max, Op::Sge, Op::Slt, Op::Rcp, Op::Rsq,
          Op::Exp, Op::Log, Op::Expp}),
     costs({{Op::Exp, 10}, {Op::Log, 10}, {Op::Frc, 3}}),
     /*saturateModifier*/ false,
     /*bx2Modifier*/ false,
     /*coordinatesThroughTexcrd*/ false,
     /*colourInR0*/ false,
     /*readsWriteStageRegister*/ false,
     /*declarations*/ true},
    {ProfileId::Ps20,
     "ps_2_0",
     Stage::Pixel,
     /*constantRegisters*/ 32,
     /*temporaries*/ 12,
     /*samplers*/ 16,
     /*textureStages*/ 16,
     /*vertexInputs*/ 0,
     /*texcoordInputs*/ 8,
     /*colourInputs*/ 2,
     /*colourOutputs*/ 4,
     /*texcoordOutputs*/ 0,
     /*constantReadPorts*/ 2,
     /*inputReadPorts*/ 1,
     /*texcoordReadPorts*/ 1,
     /*phases*/ 1,
     /*arithmeticSlots*/ 64,
     /*textureSlots*/ 32,
     /*dependentReadDepth*/ 4,
     /*literalMagnitude*/ 0.f,
     /*anySwizzle*/ false,
     {kIdentity, {{1, 2, 0, 3}}, {{2, 0, 1, 3}}, {{3, 2, 1, 0}}, kX, kY, kZ, kW},
     // No lrp: the device's lrp is not x + a (y - x) at the float limits (lerp(3.2e33, 1, 1) draws 1
     // where 0 is right, as the fold and vs_1_1 give); a sub and a mad take the same two slots.
     ops({Op::Mov, Op::Add, Op::Mul, Op::Mad, Op::Dp3, Op::Dp4, Op::Cmp,   Op::Min,    Op::Max,    Op::Abs,
          Op::Frc, Op::Rcp, Op::Rsq, Op::Exp, Op::Log, Op::Pow, Op::Texld, Op::Texldp, Op::Texldb, Op::Texkill}),
     costs({{Op::Pow, 3}}),
     /*saturateModifier*/ true,
     /*bx2Modifier*/ false,
     /*coordinatesThroughTexcrd*/ false,
     /*colourInR0*/ false,
     /*readsWriteStageRegister*/ false,
     /*declarations*/ true},
    {ProfileId::Ps14,
     "ps_1_4",
     Stage::Pixel,
     /*constantRegisters*/ 8,
     /*temporaries*/ 6,
     /*samplers*/ 16,
     /*textureStages*/ 6,
     /*vertexInputs*/ 0,
     /*texcoordInputs*/ 6,
     /*colourInputs*/ 2,
     /*colourOutputs*/ 1,
     /*texcoordOutputs*/ 0,
     /*constantReadPorts*/ 2,
     /*inputReadPorts*/ 1,
     /*texcoordReadPorts*/ 1,
     /*phases*/ 2,
     /*arithmeticSlots*/ 8,
     /*textureSlots*/ 6,
     /*dependentReadDepth*/ 0,
     /*literalMagnitude*/ 1.f,
     /*anySwizzle*/ false,
     {kIdentity, kX, kY, kZ, kW},
     ops({Op::Mov, Op::Add, Op::Mul, Op::Mad, Op::Lrp, Op::Dp3, Op::Dp4, Op::Cmp, Op::Texld, Op::Texldp, Op::Texcrd,
          Op::Texkill, Op::Phase}),
     costs({}),
     /*saturateModifier*/ true,
     /*bx2Modifier*/ true,
     /*coordinatesThroughTexcrd*/ true,
     /*colourInR0*/ true,
     /*readsWriteStageRegister*/ true,
     /*declarations*/ false},
};
static_assert(sizeof(kProfiles) / sizeof(kProfiles[0]) == size_t(ProfileId::Count), "one table per profile");

}  // namespace

const char* opName(Op op) { return kOpNames[size_t(op)]; }

bool isComponentwise(Op op) {
  switch (op) {
    case Op::Mov:
    case Op::Add:
    case Op::Mul:
    case Op::Mad:
    case Op::Lrp:
    case Op::Cmp:
    case Op::Min:
    case Op::Max:
    case Op::Sge:
    case Op::Slt:
    case Op::Abs:
    case Op::Frc:
      return true;
    default:
      return false;
  }
}

const ProfileTable* findProfile(const std::string& name) {
  for (const ProfileTable& p : kProfiles)
    if (name == p.name) return &p;
  return nullptr;
}

}  // namespace Hlsl
}  // namespace Driver3D
