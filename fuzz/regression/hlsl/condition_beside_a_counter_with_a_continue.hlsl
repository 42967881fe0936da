float4 main(float4 t : TEXCOORD0) : COLOR { float4 s = 0; int n = 0;
 while (s.x < t.y && n < 4) { n++; if (s.y > t.z) { s.w += 1; continue; } s += t; }
 return s; }
