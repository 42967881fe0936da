-- Each call must fail with a message containing its text. Returns the
-- failures (one a line, empty when all pass) and the number of checks.
local solid = tex_lua_2d(2, 2, function(u, v) return 1, 2, 3, 4 end, "errors solid")
local cases = {
  {function() return mul(vertex_color0()) end, "Bad number of arguments for operator."},
  {function() return alpha_add(vertex_color0(), vertex_color0()) end, "Alpha operation expect single channel operands."},
  {function() return mul(1, vertex_color0()) end, "expectedType is Shade node"},
  {function() return color("x") end, "Bad type for argument 1"},
  {function() return color(1, 2, 3, 4, 5) end, "Bad number of arguments for function"},
  {function() return vertex_color0(1) end, "Bad number of arguments"},
  {function() return tex(true) end, "expectedType is filename or texture"},
  {function() return tex() end, "Bad number of arguments for function"},
  {function() return tex_cube({"a", "b", "c", "d", "e"}) end, "6 textures expected for cube map sides"},
  {function() return tex_cube({"a", "b", "c", "d", "e", "f", "g"}) end, "More than 6 textures found for cube map sides"},
  {function() return tex_cube({[2] = "a"}) end, "Plain list expected for cube map sides"},
  {function() return tex_cube({1, 2, 3, 4, 5, 6}) end, "String expected for cube map face filename"},
  {function() return biasx2(5) end, "bad lua cast"},
  {function() return fresnel(1, 1, 5) end, "bad lua cast"},
  {function() return fresnel(vertex_color0(), vertex_color0()) end, "Bad type for argument 1"},
  {function() return fresnel(0.5, vertex_color0()) end, "Bad type for argument 2"},
  {function() return fresnel(1, 1, vertex_color0(), "x") end, "Bad type for argument 4"},
  {function() return tex_coord(true) end, "expectedType is tex. coord. index or tex coord. gen"},
  {function() return tex_coord({mode = "x"}) end, "mode"},
  {function() return screen_project_tex(5) end, "expectedType is texture / shader texture"},
  {function() return screen_project_tex_coord("x") end, "expectedType is number or shader param"},
  {function() return set_wrap_u(tex("a.tga"), 4) end, "Bad wrap mode"},
  {function() return set_wrap_u(tex("a.tga"), -1) end, "Bad wrap mode"},
  {function() return set_wrap_v(5, 1) end, "Bad type for argument 1"},
  {function() return get_tex_w(tex("a.tga")) end, "Dimension can be only querried from a renderable texture"},
  {function() return get_tex_h(tex(tex_reflect_2d())) end, "Only accessible from SL::CShaderTextureFromPtr"},
  {function() return get_tex_w(vertex_color0()) end, "expectedType is Texture or Tex node"},
  {function() return get_tex_h(nil) end, "Bad type for argument 1 of function 'In C function 'get_tex_h' called from '?' at line 32', expectedType is Texture or Tex node, argument of type 'nil' found instead"},
  {function() return enable_mipmaps(solid, true) end, "expectedType is Tex node"},
  {function() return enable_mipmaps(tex(tex_refract_2d()), true) end, "Only accessible from SL::CShaderTextureFromPtr"},
  {function() return tex_lua_2d(0, 16, function() end, "id") end, "tex_lua_2d : width or height is 0"},
  {function() return tex_lua_2d(16, 16, function() end) end, "4 arguments expected : width, height, color function, unique id"},
  {function() return tex_lua_2d(16, 16, {}, "id") end, "tex_lua_2d : function required for arg 3."},
  {function() return tex_lua_2d(16, 16, function() end, {}) end, "tex_lua_2d : string required for arg 4."},
  {function() return tex_lua_cube(0, 1, 2) end, "Cube size is <= 0"},
  {function() return tex_lua_cube(4, 1, "id") end, "Bad type for argument 2"},
  {function() return blender(1, 2) end, "Bad type for argument 1"},
  {function() return texPanner(0.1) end, "Bad number of arguments for function"},
  {function() return texPanner(0.1, 0, 1) end, "Bad type for argument 3"},
  {function() return constant_matrix(5) end, "bad lua cast"},
  {function() return set_vs_constant("c", 1) end, "Trying to set constant outside of shader setup"},
  {function() return set_ps_constant("c", CVector4(1, 2, 3, 4)) end, "Trying to set constant outside of shader setup"},
  {function() return set_vs_constant_mvp("mvp") end, "'set_vs_constant_mvp' called outside of shader setup!"},
  {function() return set_sampler("s", solid) end, "Trying to set a sampler outside of shader setup"},
  {function() return set_sampler("s", tex("a.tga")) end, "'set_sampler' called outside of shader setup!"},
  {function() return set_sampler("s", vertex_color0()) end, "Texture object expected"},
  {function() return set_sampler("s") end, "Bad number of arguments"},
  {function() return set_sampler(1, solid) end, "Bad type for argument 1"},
}
local failures, checks = "", 0
for i, case in ipairs(cases) do
  local ok, message = pcall(case[1])
  checks = checks + 1
  if ok then
    failures = failures .. "case " .. i .. " did not fail (expected '" .. case[2] .. "')\n"
  elseif not string.find(tostring(message), case[2], 1, true) then
    failures = failures .. "case " .. i .. ": '" .. tostring(message) .. "' lacks '" .. case[2] .. "'\n"
  end
end
return failures, checks
