-- The sample scene's panel: a flat colour, unlit, both faces drawn. The show's
-- frame check expects this colour (64, 191, 89) in the middle of the picture.
function panel()
  return { lighted = false, double_sided = true, diffuse = color(0.25, 0.75, 0.35, 1) }
end
