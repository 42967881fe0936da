-- Binding expressions with their expected results: every bound class,
-- constructor, member, property, operator and free function of the utility
-- types. Each case is {expression, expected}; expected is a number (compared
-- with a small tolerance), a boolean, a string, a list compared element by
-- element, or {error = text} for a call that must fail with a Lua error whose
-- message contains text.
--
-- The test that runs this script opens the libraries after the bindings, and
-- writes "bindings_test.bmp" (4 x 4, pixel (x, y) = CRGBA (10 x, 10 y, 7, 255))
-- into the working directory first. The script returns the failures, one per
-- line (empty when all pass), and the number of cases.

-- Helpers the expressions use.
function vec(v) return {v.x, v.y, v.z} end
function vec4(v) return {v.x, v.y, v.z, v.w} end
function rgba(c) return {c.R, c.G, c.B, c.A} end
-- Row-major elements of a CMatrix3, read through its columns.
function rows(m)
  local i, j, k = m:getI(), m:getJ(), m:getK()
  return {i.x, j.x, k.x, i.y, j.y, k.y, i.z, j.z, k.z}
end
function rows34(x)
  local r = rows(x.m)
  r[10], r[11], r[12] = x.t.x, x.t.y, x.t.z
  return r
end
-- Calls obj:method (...) and returns obj, to see in-place changes.
function with(obj, method, ...)
  obj[method](obj, ...)
  return obj
end
function setFields(obj, fields)
  for k, v in pairs(fields) do obj[k] = v end
  return obj
end
-- Columns I = (2, 0, 0), J = (1, 3, 0), K = (0, 0, 4): rows (2, 1, 0),
-- (0, 3, 0), (0, 0, 4); determinant 24.
function M()
  local m = CMatrix3()
  m:setI(2, 0, 0)
  m:setJ(1, 3, 0)
  m:setK(0, 0, 4)
  return m
end
-- A rigid transform: rotation by 0.5 about z, then translation (1, 2, 3).
function T()
  local x = CMatrix34()
  x:setRot(zRotation3(0.5))
  x:setTrans(1, 2, 3)
  return x
end
function bitmap()
  local b = CBitmap()
  assert(b:loadFromFile("bindings_test.bmp"))
  return b
end

local c, s = math.cos(0.5), math.sin(0.5)
local cases = {
  -- CRGBA
  {"rgba(CRGBA())", {0, 0, 0, 0}},
  {"rgba(CRGBA(255, 0, 0, 255))", {255, 0, 0, 255}},
  {"CRGBA(256, 0, 0, 0).R", 0},
  {"rgba(CRGBA(1.9, 257, -1, 300))", {1, 1, 255, 44}},
  {"rgba(setFields(CRGBA(), {R = 1, G = 2, B = 3, A = 4}))", {1, 2, 3, 4}},
  {"rgba(setFields(CRGBA(9, 9, 9, 9), {G = 300}))", {9, 44, 9, 9}},
  {"rgba(with(CRGBA(), 'blend', CRGBA(0, 0, 0, 0), CRGBA(255, 255, 255, 255), 128))", {127, 127, 127, 127}},
  {"rgba(with(CRGBA(), 'blend', CRGBA(1, 2, 3, 4), CRGBA(255, 255, 255, 255), 0))", {1, 2, 3, 4}},
  {"rgba(with(CRGBA(), 'blend', CRGBA(1, 2, 3, 4), CRGBA(5, 6, 7, 8), 256))", {5, 6, 7, 8}},
  {"rgba(with(CRGBA(), 'set', 10, 20, 30, 40))", {10, 20, 30, 40}},
  {"CRGBA(1, 2)", {error = "No matching overload"}},

  -- CVector
  {"vec(CVector())", {0, 0, 0}},
  {"vec(CVector(1, 2, 3))", {1, 2, 3}},
  {"CVector(1, 2, 3).y", 2},
  {"vec(setFields(CVector(), {x = 4, y = 5, z = 6}))", {4, 5, 6}},
  {"CVector(3, 4, 0):norm()", 5},
  {"CVector(3, 4, 0):norm2()", 25},
  {"vec(with(CVector(3, 0, 4), 'normalize'))", {0.6, 0, 0.8}},
  {"vec(with(CVector(), 'normalize'))", {0, 0, 0}},
  {"vec(CVector(0, 3, 4):normed())", {0, 0.6, 0.8}},
  {"vec(CVector():normed())", {0, 0, 0}},
  {"vec(CVector(1, 2, 3):blend(CVector(3, 2, 1), 0.25))", {1.5, 2, 2.5}},
  {"vec(with(CVector(1, 2, 3), 'set', 7, 8, 9))", {7, 8, 9}},
  -- add sets the components, like set: the documented binding scripts rely on.
  {"vec(with(CVector(1, 2, 3), 'add', 1, 1, 1))", {1, 1, 1}},
  {"vec(with(CVector(1, 2, 3), 'add', 4, 5, 6))", {4, 5, 6}},
  {"vec(with(CVector(1, 5, 3), 'setMax', CVector(2, 2, 2)))", {2, 5, 3}},
  {"vec(with(CVector(), 'setMax', CVector(1, 5, 0), CVector(2, 2, 2)))", {2, 5, 2}},
  {"vec(with(CVector(1, 5, 3), 'setMin', CVector(2, 2, 2)))", {1, 2, 2}},
  {"vec(with(CVector(), 'setMin', CVector(1, 5, 0), CVector(2, 2, 2)))", {1, 2, 0}},
  {"vec(CVector(1, 2, 3) + CVector(1, 1, 1))", {2, 3, 4}},
  {"vec(CVector(1, 2, 3) - CVector(1, 1, 1))", {0, 1, 2}},
  {"vec(CVector(1, 2, 3) * 2)", {2, 4, 6}},
  {"vec(2 * CVector(1, 2, 3))", {2, 4, 6}},
  {"vec(CVector(2, 4, 6) / 2)", {1, 2, 3}},
  {"CVector(1, 2, 3) == CVector(1, 2, 3)", true},
  {"CVector(1, 2, 3) == CVector(1, 2, 4)", false},
  {"CVector(1, 2, 3) < CVector(1, 2, 4)", true},
  {"CVector(1, 2, 3) < CVector(1, 2, 3)", false},
  {"CVector(1, 3, 0) > CVector(1, 2, 3)", true},
  {"CVector(1, 2, 3) + 1", {error = "No matching"}},
  {"CVector(1, 2)", {error = "No matching overload"}},
  {"vec(polarCoordsToVector3(0, 0, 2))", {2, 0, 0}},
  {"vec(polarCoordsToVector3(math.pi / 2, 0, 1))", {0, 0, 1}},
  {"vec(polarCoordsToVector3(0, math.pi / 2, 3))", {0, 3, 0}},

  -- CMatrix3
  {"rows(CMatrix3())", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"vec(M():getI())", {2, 0, 0}},
  {"vec(M():getJ())", {1, 3, 0}},
  {"vec(M():getK())", {0, 0, 4}},
  {"rows(with(CMatrix3(), 'setI', CVector(1, 2, 3)))", {1, 0, 0, 2, 0, 0, 3, 0, 0}},
  {"rows(with(CMatrix3(), 'setJ', CVector(1, 2, 3)))", {0, 1, 0, 0, 2, 0, 0, 3, 0}},
  {"rows(with(CMatrix3(), 'setK', CVector(1, 2, 3)))", {0, 0, 1, 0, 0, 2, 0, 0, 3}},
  {"rows(with(CMatrix3(), 'setI', 1, 2, 3))", {1, 0, 0, 2, 0, 0, 3, 0, 0}},
  {"rows(with(CMatrix3(), 'setJ', 1, 2, 3))", {0, 1, 0, 0, 2, 0, 0, 3, 0}},
  {"rows(with(CMatrix3(), 'setK', 1, 2, 3))", {0, 0, 1, 0, 0, 2, 0, 0, 3}},
  {"rows(with(CMatrix3(), 'setRot', CVector(1, 2, 3), CVector(4, 5, 6), CVector(7, 8, 9)))",
   {1, 4, 7, 2, 5, 8, 3, 6, 9}},
  {"rows(M():transposed())", {2, 0, 0, 1, 3, 0, 0, 0, 4}},
  {"rows(with(M(), 'setScale', CVector(1, 2, 3)))", {1, 0, 0, 0, 2, 0, 0, 0, 3}},
  {"M():det()", 24},
  {"rows(M():inverted())", {0.5, -1 / 6, 0, 0, 1 / 3, 0, 0, 0, 0.25}},
  {"rows(M():inverse())", {0.5, -1 / 6, 0, 0, 1 / 3, 0, 0, 0, 0.25}},
  {"rows(with(M(), 'inverted'))", {2, 1, 0, 0, 3, 0, 0, 0, 4}},
  {"rows(with(M(), 'inverse'))", {2, 1, 0, 0, 3, 0, 0, 0, 4}},
  -- setIdentity returns the inverse and leaves the matrix unchanged, like
  -- inverted: the documented binding scripts rely on (CMatrix34's sets).
  {"rows(M():setIdentity())", {0.5, -1 / 6, 0, 0, 1 / 3, 0, 0, 0, 0.25}},
  {"rows(with(M(), 'setIdentity'))", {2, 1, 0, 0, 3, 0, 0, 0, 4}},
  {"rows(M() + M())", {4, 2, 0, 0, 6, 0, 0, 0, 8}},
  {"rows(M() - M())", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"rows(M() * 2)", {4, 2, 0, 0, 6, 0, 0, 0, 8}},
  {"rows(2 * M())", {4, 2, 0, 0, 6, 0, 0, 0, 8}},
  {"rows(M() / 2)", {1, 0.5, 0, 0, 1.5, 0, 0, 0, 2}},
  {"rows(M() * M():inverted())", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
  {"rows(M() * M())", {4, 5, 0, 0, 9, 0, 0, 0, 16}},
  {"vec(M() * CVector(1, 1, 1))", {3, 3, 4}},
  {"rows(xRotation3(0.5))", {1, 0, 0, 0, c, -s, 0, s, c}},
  {"rows(yRotation3(0.5))", {c, 0, s, 0, 1, 0, -s, 0, c}},
  {"rows(zRotation3(0.5))", {c, -s, 0, s, c, 0, 0, 0, 1}},
  {"vec(zRotation3(0.5):getI())", {c, s, 0}},
  {"rows(eulerMatrix3(CVector(0, 0, 0.5)))", {c, -s, 0, s, c, 0, 0, 0, 1}},
  {"rows(eulerMatrix3(CVector(0.1, 0.2, 0.3)))", rows(zRotation3(0.3) * yRotation3(0.2) * xRotation3(0.1))},
  {"M() * 'x'", {error = "No matching"}},

  -- CMatrix34
  {"rows34(CMatrix34())", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"rows(T().m)", {c, -s, 0, s, c, 0, 0, 0, 1}},
  {"vec(T().t)", {1, 2, 3}},
  {"rows34(setFields(CMatrix34(), {m = M(), t = CVector(4, 5, 6)}))", {2, 1, 0, 0, 3, 0, 0, 0, 4, 4, 5, 6}},
  {"rows34(with(CMatrix34(), 'setRot', M()))", {2, 1, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
  {"rows34(with(CMatrix34(), 'setRot', CVector(1, 2, 3), CVector(4, 5, 6), CVector(7, 8, 9)))",
   {1, 4, 7, 2, 5, 8, 3, 6, 9, 0, 0, 0}},
  {"vec(with(CMatrix34(), 'setTrans', CVector(1, 2, 3)).t)", {1, 2, 3}},
  {"vec(with(CMatrix34(), 'setTrans', 4, 5, 6).t)", {4, 5, 6}},
  {"rows34(T():inverted() * T())", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
  {"rows34(with(T(), 'inverse'))", rows34(T():inverted())},
  {"rows34(T():transposed())", rows34(T():inverted())},
  {"rows34(with(T(), 'transpose'))", rows34(T():inverted())},
  {"rows34(with(T(), 'inverted'))", rows34(T())},
  {"rows34(with(T(), 'setScale', CVector(1, 2, 3)))", {1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 2, 3}},
  {"rows34(with(T(), 'setIdentity'))", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
  {"rows34(T() + T())", rows34(T() * 2)},
  {"rows34(T() - T())", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"rows34(2 * T())", {2 * c, -2 * s, 0, 2 * s, 2 * c, 0, 0, 0, 2, 2, 4, 6}},
  {"rows34(T() * 2)", {2 * c, -2 * s, 0, 2 * s, 2 * c, 0, 0, 0, 2, 2, 4, 6}},
  {"rows34(T() / 2)", {c / 2, -s / 2, 0, s / 2, c / 2, 0, 0, 0, 0.5, 0.5, 1, 1.5}},
  {"rows34(T() * T())", {c * c - s * s, -2 * s * c, 0, 2 * s * c, c * c - s * s, 0, 0, 0, 1,
                          c - 2 * s + 1, s + 2 * c + 2, 6}},
  {"vec(T() * CVector(1, 0, 0))", {c + 1, s + 2, 3}},

  -- CMatrix4 (its values are checked from C++)
  {"type(CMatrix4())", "userdata"},
  {"type(with(CMatrix4(), 'invert'))", "userdata"},
  {"type(CMatrix4():inverse())", "userdata"},

  -- CVector4
  {"vec4(CVector4())", {0, 0, 0, 0}},
  {"vec4(CVector4(1, 2, 3))", {1, 2, 3, 1}},
  {"CVector4(1, 2, 3).w", 1},
  {"vec4(CVector4(1, 2, 3, 4))", {1, 2, 3, 4}},
  {"vec4(setFields(CVector4(), {x = 1, y = 2, z = 3, w = 4}))", {1, 2, 3, 4}},
  {"vec4(2 * CVector4(1, 2, 3, 4))", {2, 4, 6, 8}},
  {"vec4(CVector4(1, 2, 3, 4) * 2)", {2, 4, 6, 8}},
  {"CVector4(1, 2, 3, 4) == CVector4(1, 2, 3, 4)", true},
  {"CVector4(1, 2, 3, 4) == CVector4(1, 2, 3, 5)", false},
  {"CVector4(1, 2, 3, 9) < CVector4(1, 2, 4, 0)", true},
  {"CVector4(1, 2, 3, 0) < CVector4(1, 2, 3, 9)", false},

  -- CBitmap
  {"CBitmap():loadFromFile('bindings_test.bmp')", true},
  {"CBitmap():loadFromFile('missing.bmp')", false},
  {"CBitmap():loadFromFile('bindings_test.png')", false},
  {"bitmap():getWidth(0)", 4},
  {"bitmap():getHeight(0)", 4},
  {"rgba(bitmap():getRGBA(1, 2))", {10, 20, 7, 255}},
  {"rgba(bitmap():getRGBA(-5, 1000))", {0, 30, 7, 255}},
  {"rgba(bitmap():getRGBA(99, -1))", {30, 0, 7, 255}},
  {"bitmap():getWidth(1)", {error = "CBitmap:getWidth : no level 1, the bitmap has 1"}},
  {"bitmap():getHeight(-1)", {error = "CBitmap:getHeight : no level -1"}},
  {"CBitmap():getWidth(0)", {error = "CBitmap:getWidth : no level 0, the bitmap has 0"}},
  {"CBitmap():getRGBA(0, 0)", {error = "CBitmap:getRGBA : the bitmap is empty"}},

  -- math.fromHex
  {"math.fromHex('ff')", 255},
  {"math.fromHex('1A')", 26},
  {"math.fromHex('0x10')", 16},
  {"math.fromHex(' 7')", 7},
  {"math.fromHex('zz')", 0},
  {"math.fromHex('7fffffff')", 2147483647},
  {"math.fromHex('80000000')", -2147483648},
  {"math.fromHex('ffffffff')", -1},
  {"math.fromHex('123456789')", 0x23456789},
  {"type(math.sin)", "function"},

  -- Paths and log
  {"type(getModulePath())", "string"},
  {"type(getModulePath('no such module'))", "string"},
  {"getDirectory('c:\\\\x\\\\a.b')", "c:\\x\\"},
  {"getDirectory('dir/a.b')", "dir/"},
  {"getDirectory('a.b')", ""},
  {"getCurrentDirectory() ~= ''", true},
  {"setCurrentDirectory(getCurrentDirectory())", true},
  {"setCurrentDirectory('/no/such/directory')", false},
  {"select('#', log('100% %s %d'))", 0},
}

local function same(actual, expected)
  if type(expected) == "number" then
    return type(actual) == "number" and math.abs(actual - expected) <= 1e-5 * math.max(1, math.abs(expected))
  end
  if type(expected) == "table" then
    if type(actual) ~= "table" or #actual ~= #expected then return false end
    for i = 1, #expected do
      if not same(actual[i], expected[i]) then return false end
    end
    return true
  end
  return actual == expected
end

local function describe(value)
  if type(value) ~= "table" then return tostring(value) end
  local text = "{"
  for i = 1, #value do text = text .. (i > 1 and ", " or "") .. describe(value[i]) end
  return text .. "}"
end

local failures = ""
for _, case in ipairs(cases) do
  local expression, expected = case[1], case[2]
  local chunk, loadError = load("return " .. expression, expression)
  local ok, actual = false, loadError
  if chunk then ok, actual = pcall(chunk) end
  local good
  if type(expected) == "table" and expected.error then
    good = not ok and string.find(tostring(actual), expected.error, 1, true) ~= nil
  else
    good = ok and same(actual, expected)
  end
  if not good then
    failures = failures .. expression .. " gave " .. (ok and "" or "error ") .. describe(actual) .. "\n"
  end
end
return failures, #cases
