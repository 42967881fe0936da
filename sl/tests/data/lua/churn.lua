-- Builds and drops thousands of nodes, parameters and shader textures over
-- the texture object TEXTURE.
for i = 1, 3000 do
  local n = mul(tex(TEXTURE, i % 4), color(i / 3000, 0, 0, 1))
  n = lerp(n, tex(TEXTURE, tex_coord({mode = 1, gen = texPanner(0.1, 0)})), color(function(c) return 1, 1, 1, 1 end))
  biasx2(n)
end
