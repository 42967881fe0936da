#include "util/lua_bindings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "util/bitmap.h"
#include "util/color.h"
#include "util/current_directory.h"
#include "util/format.h"
#include "util/log.h"
#include "util/lua_checks.h"
#include "util/lua_luabind.h"
#include "util/lua_state.h"
#include "util/matrix.h"
#include "util/path.h"
#include "util/vector.h"

namespace Util {

namespace {

// v:add (x, y, z) sets the components, exactly like v:set: scripts written for
// the system rely on that documented behaviour (the C++ class adds with +=).
void setVectorThroughAdd(CVector& v, float x, float y, float z) { v.set(x, y, z); }
// m:setIdentity () of a CMatrix3 returns the inverse and leaves m unchanged,
// exactly like m:inverted (): the documented binding that scripts rely on (the
// C++ member, and the CMatrix34 binding, do set the identity).
CMatrix3 invertedThroughSetIdentity(const CMatrix3& m) { return m.inverted(); }
// v:blend (b, t): v (1 - t) + b t.
CVector blendVectors(const CVector& v, const CVector& b, float t) { return CVector::blend(v, b, t); }

int getR(const CRGBA& c) { return c.getR(); }
int getG(const CRGBA& c) { return c.getG(); }
int getB(const CRGBA& c) { return c.getB(); }
int getA(const CRGBA& c) { return c.getA(); }

// CBitmap members: a missing level or an image without 32-bit pixels is a Lua
// error, never a read out of bounds.
const CBitmap::CLevel& checkedLevel(const CBitmap& bitmap, int level, const char* operation) {
  if (level < 0 || size_t(level) >= bitmap.getLevelCount())
    throw std::out_of_range(
        format("CBitmap:%s : no level %d, the bitmap has %u", operation, level, unsigned(bitmap.getLevelCount())));
  return bitmap.getLevel(size_t(level));
}
uint32_t getBitmapWidth(const CBitmap& bitmap, int level) { return checkedLevel(bitmap, level, "getWidth").width; }
uint32_t getBitmapHeight(const CBitmap& bitmap, int level) { return checkedLevel(bitmap, level, "getHeight").height; }
// The pixel of level 0, each coordinate clamped into the image.
CRGBA getBitmapPixel(const CBitmap& bitmap, int x, int y) {
  if (bitmap.isEmpty()) throw std::runtime_error("CBitmap:getRGBA : the bitmap is empty");
  const CBitmap::CLevel& image = bitmap.getLevel(0);
  const size_t pixels = size_t(image.width) * image.height;
  if (image.format != CBitmap::FORMAT_RGBA || pixels == 0 || image.bytes.size() < pixels * 4)
    throw std::runtime_error("CBitmap:getRGBA : the image has no 32-bit pixels");
  const size_t column = size_t(std::clamp<int64_t>(x, 0, int64_t(image.width) - 1));
  const size_t row = size_t(std::clamp<int64_t>(y, 0, int64_t(image.height) - 1));
  uint32_t value;
  std::memcpy(&value, &image.bytes[(row * image.width + column) * 4], sizeof value);
  return CRGBA(value);
}
// True on success; a failure is logged and gives false.
bool loadBitmap(CBitmap& bitmap, const std::string& name) {
  try {
    bitmap.loadFromFile(name);
    return true;
  } catch (const std::exception& e) {
    log("%s", e.what());
  } catch (...) {
  }
  return false;
}

std::string getProgramPath() { return getModulePath(nullptr); }
std::string getNamedModulePath(const std::string& name) { return getModulePath(name.c_str()); }
std::string getDirectoryOf(const std::string& path) { return getDirectory(path); }
std::string getCurrentDirectoryText() { return getCurrentDirectory(); }
bool setCurrentDirectoryTo(const std::string& path) { return setCurrentDirectory(path); }

// The operators both matrix classes have: element-wise sum and difference,
// scaling by a number (on either side, and division), the product and the
// image of a CVector.
template <class TMatrixClass>
TMatrixClass& defMatrixOperators(TMatrixClass&& matrixClass) {
  using namespace luabind;
  // The binding declarations keep one definition a line.
  // clang-format off
  return matrixClass
      .def(const_self + const_self)
      .def(const_self - const_self)
      .def(const_self * float())
      .def(float() * const_self)
      .def(const_self / float())
      .def(const_self * const_self)
      .def(const_self * other<CVector>());
  // clang-format on
}

}  // namespace

int32_t fromHex(const char* text) {
  if (!text) return 0;
  // strtoull accepts exactly what "%x" does; an overflow saturates, and the
  // low 32 bits are kept.
  const unsigned long long value = std::strtoull(text, nullptr, 16);
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

void luaLog(const char* text) { log("%s", text ? text : ""); }

void openLuabind(lua_State* state) { luabind::open(state); }

void registerMathBindings(lua_State* state) {
  using namespace luabind;
  typedef void (CVector::*TVectorPair)(const CVector&);
  typedef void (CVector::*TVectorTwoPairs)(const CVector&, const CVector&);
  typedef void (CMatrix3::*TSetColumn)(const CVector&);
  typedef void (CMatrix3::*TSetColumnXYZ)(float, float, float);
  typedef void (CMatrix34::*TSetRotMatrix)(const CMatrix3&);
  typedef void (CMatrix34::*TSetRotColumns)(const CVector&, const CVector&, const CVector&);
  typedef void (CMatrix34::*TSetTrans)(const CVector&);
  typedef void (CMatrix34::*TSetTransXYZ)(float, float, float);

  // The binding declarations keep one definition a line.
  // clang-format off
  module(state)[
      class_<CRGBA>("CRGBA")
          .def(constructor<>())
          .def(constructor<int, int, int, int>())
          .property("R", &getR, &CRGBA::setR)
          .property("G", &getG, &CRGBA::setG)
          .property("B", &getB, &CRGBA::setB)
          .property("A", &getA, &CRGBA::setA)
          .def("blend", &CRGBA::blend)
          .def("set", &CRGBA::set),

      class_<CVector>("CVector")
          .def(constructor<>())
          .def(constructor<float, float, float>())
          .def_readwrite("x", &CVector::x)
          .def_readwrite("y", &CVector::y)
          .def_readwrite("z", &CVector::z)
          .def("norm", &CVector::norm)
          .def("norm2", &CVector::norm2)
          .def("normalize", &CVector::normalize)
          .def("normed", &CVector::normed)
          .def("blend", &blendVectors)
          .def("set", &CVector::set)
          .def("add", &setVectorThroughAdd)
          .def("setMax", static_cast<TVectorPair>(&CVector::setMax))
          .def("setMax", static_cast<TVectorTwoPairs>(&CVector::setMax))
          .def("setMin", static_cast<TVectorPair>(&CVector::setMin))
          .def("setMin", static_cast<TVectorTwoPairs>(&CVector::setMin))
          .def(const_self + const_self)
          .def(const_self - const_self)
          .def(const_self * float())
          .def(float() * const_self)
          .def(const_self / float())
          .def(const_self == const_self)
          .def(const_self < const_self),
      def("polarCoordsToVector3", &polarCoordsToVector3),

      defMatrixOperators(class_<CMatrix3>("CMatrix3"))
          .def(constructor<>())
          .def("getI", &CMatrix3::getI)
          .def("getJ", &CMatrix3::getJ)
          .def("getK", &CMatrix3::getK)
          .def("setI", static_cast<TSetColumn>(&CMatrix3::setI))
          .def("setJ", static_cast<TSetColumn>(&CMatrix3::setJ))
          .def("setK", static_cast<TSetColumn>(&CMatrix3::setK))
          .def("setI", static_cast<TSetColumnXYZ>(&CMatrix3::setI))
          .def("setJ", static_cast<TSetColumnXYZ>(&CMatrix3::setJ))
          .def("setK", static_cast<TSetColumnXYZ>(&CMatrix3::setK))
          .def("setRot", &CMatrix3::setRot)
          .def("transposed", &CMatrix3::transposed)
          .def("setScale", &CMatrix3::setScale)
          .def("det", &CMatrix3::det)
          .def("inverted", &CMatrix3::inverted)
          .def("inverse", &CMatrix3::inverted)
          .def("setIdentity", &invertedThroughSetIdentity),
      def("eulerMatrix3", &eulerMatrix3),
      def("zRotation3", &zRotation3),
      def("yRotation3", &yRotation3),
      def("xRotation3", &xRotation3),

      defMatrixOperators(class_<CMatrix34>("CMatrix34"))
          .def(constructor<>())
          .def_readwrite("m", &CMatrix34::m)
          .def_readwrite("t", &CMatrix34::t)
          .def("setRot", static_cast<TSetRotMatrix>(&CMatrix34::setRot))
          .def("setRot", static_cast<TSetRotColumns>(&CMatrix34::setRot))
          .def("setTrans", static_cast<TSetTrans>(&CMatrix34::setTrans))
          .def("setTrans", static_cast<TSetTransXYZ>(&CMatrix34::setTrans))
          .def("inverted", &CMatrix34::inverted)
          .def("inverse", &CMatrix34::inverse)
          .def("transposed", &CMatrix34::transposed)
          .def("transpose", &CMatrix34::transpose)
          .def("setScale", &CMatrix34::setScale)
          .def("setIdentity", &CMatrix34::setIdentity),

      class_<CMatrix4>("CMatrix4")
          .def(constructor<>())
          .def("invert", &CMatrix4::invert)
          .def("inverse", &CMatrix4::inverse),

      class_<CVector4>("CVector4")
          .def(constructor<>())
          .def(constructor<float, float, float>())
          .def(constructor<float, float, float, float>())
          .def_readwrite("x", &CVector4::x)
          .def_readwrite("y", &CVector4::y)
          .def_readwrite("z", &CVector4::z)
          .def_readwrite("w", &CVector4::w)
          .def(float() * const_self)
          .def(const_self * float())
          .def(const_self == const_self)
          .def(const_self < const_self),

      class_<CBitmap>("CBitmap")
          .def(constructor<>())
          .def("getWidth", &getBitmapWidth)
          .def("getHeight", &getBitmapHeight)
          .def("getRGBA", &getBitmapPixel)
          .def("loadFromFile", &loadBitmap)
  ];
  // clang-format on

  module(state, "math")[def("fromHex", &fromHex)];
}

void registerPathFunctions(lua_State* state) {
  using namespace luabind;
  // The binding declarations keep one definition a line.
  // clang-format off
  module(state)[
      def("getModulePath", &getProgramPath),
      def("getModulePath", &getNamedModulePath),
      def("getDirectory", &getDirectoryOf),
      def("getCurrentDirectory", &getCurrentDirectoryText),
      def("setCurrentDirectory", &setCurrentDirectoryTo)
  ];
  // clang-format on
}

void registerLogFunction(lua_State* state) { luabind::module(state)[luabind::def("log", &luaLog)]; }

// ---------------------------------------------------------------------------
// CRGBA arguments of native functions, converted through the binding.

bool isRGBAArg(const CLuaState& state, int index) {
  luabind::object value(luabind::from_stack(state.getStatePointer(), index));
  return bool(luabind::object_cast_nothrow<CRGBA>(value));
}

void checkRGBAArg(const CLuaState& state, int index) {
  checkArgIndex(state, index);
  if (!isRGBAArg(state, index)) throwBadArgType(state, index, "CRGBA");
}

CRGBA getRGBAArg(const CLuaState& state, int index) {
  checkArgIndex(state, index);
  luabind::object value(luabind::from_stack(state.getStatePointer(), index));
  const boost::optional<CRGBA> colour = luabind::object_cast_nothrow<CRGBA>(value);
  if (!colour) throwBadArgType(state, index, "CRGBA");
  return *colour;
}

}  // namespace Util
