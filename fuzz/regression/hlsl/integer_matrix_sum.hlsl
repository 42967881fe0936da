float4 main(float4 t : TEXCOORD0) : COLOR { int3x2 l = int3x2(t.x, 2, 3, 4, 5, 6); int3x2 k = l + l / 3; return k._11; }
