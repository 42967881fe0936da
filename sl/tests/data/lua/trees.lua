-- Small trees built by the shading functions; the test builds each again in
-- C++ and compares the generated programs. TEXTURE is a texture object set
-- by the test.
local a = tex("a.tga")
local b = tex("b.tga", 1)
return {
  vertex_colour = vertex_color0(),
  texture = a,
  texture_set1 = b,
  texture_at_node = tex("c.tga", vertex_color1()),
  normal_map = tex_normal("n.tga"),
  modulate = mul(tex("a.tga"), vertex_color0()),
  add_sat = add_sat(vertex_color0(), color(0.25, 0.5, 0.75, 1)),
  alpha_ops = alpha_add(alpha(vertex_color0()), alpha(color(0, 0, 0, 0.5))),
  mad = mad(vertex_color0(), color(0.5), color(0.1, 0.2, 0.3, 0.4)),
  lerp_dp3 = lerp_dp3(vertex_color0(), color(0, 0, 1, 1)),
  mix = mix(red(vertex_color0()), nil, blue(vertex_color1())),
  separate_alpha = separate_alpha(vertex_color0(), alpha(vertex_color1())),
  light_vector = tex_coord({mode = 3}),
  coordinate = tex_coord(2),
  screen = screen_project_tex_coord(3),
  texture_object = tex(TEXTURE),
  cube = tex_cube({"px.tga", "nx.tga", "py.tga", "ny.tga", "pz.tga", "nz.tga"}),
  fresnel = fresnel(0.5, 0.25),
}
