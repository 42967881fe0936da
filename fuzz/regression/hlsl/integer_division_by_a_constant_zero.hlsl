float4 main(float4 t : TEXCOORD0) : COLOR { int a = t.x; a %= 0; a /= int2(1, 0).y; uint u = 3u / 0u;
 return float4(1 / 0, a % int2(0, 1), u) + (int2x2(1, 2, 3, 4) / 0)[0].xyxy; }
