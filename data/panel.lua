-- The sample scene's panel: lit, diffuse (0.25, 0.75, 0.35)
-- with a white ambient term, so that where no light reaches it the ambient
-- pass alone gives the diffuse colour (64, 191, 89). The show's frame check
-- expects that colour in the panel's middle and the red light's sum in its
-- upper left.
function panel()
  return { lighted = true, diffuse = color(0.25, 0.75, 0.35, 1), ambient = color(1, 1, 1, 1) }
end
