; Coverage wedges: the position as the position-only program computes it
; (c0-c3 model-view-projection), and its screen position for a projective
; read of the view-space coordinate target, scaled about the screen centre by
; c4.xy (slightly more than one texel of room at the border).
vs.1.1
dcl_position v0
def c5, 0.5, -0.5, 0.0, 0.0
m4x4 r0, v0, c0
mov oPos, r0
mul r1.xy, r0.xy, c4.xy
mul r1.xy, r1.xy, c5.xy
mad oT0.xy, r0.ww, c5.xx, r1.xy
mov oT0.zw, r0.zw
