-- A scripted shader's setup method: constants of each value form, the
-- model-view-projection rows and two samplers (a texture and a fetch node).
local shader = {}
local lit = tex("lit.tga")
function shader:setup(context)
  set_ps_constant("p1", 0.5)
  set_ps_constant("p4", 1, 2, 3, 4)
  set_vs_constant("v2", 1, 2)
  set_vs_constant("v3", 1, 2, 3)
  set_vs_constant("vec", CVector(7, 8, 9))
  set_vs_constant("vec4", CVector4(1, 2, 3, 4))
  local m3 = CMatrix3()
  m3:setI(1, 0, 0)
  m3:setJ(0, 1, 0)
  m3:setK(0, 0, 1)
  set_vs_constant("m3", m3)
  local m = CMatrix34()
  m:setIdentity()
  m:setTrans(5, 6, 7)
  set_ps_constant("m34", m)
  set_vs_constant_mvp("mvp")
  set_vs_constant("m4", context.MVP)
  set_sampler("diffuse", TEXTURE)
  set_sampler("lit", lit)
  set_ps_constant("time", context.Time, context.LocalTime, context.LightRadius, 0)
end
return shader
