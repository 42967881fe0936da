float4 main(float4 t : TEXCOORD0) : COLOR { float4 s = 0; int i = 0;
 do { s += t; break; } while (i < 5);
 for (int j = 0; j < 6; ) { if (j == 2) { j++; continue; } s += t.x; j++; }
 int n = 0; while (s.y < t.w && n < 3) { s += t; n++; }
 for (int k = 0; s.x < t.y; k++) { if (k == 3) break; s *= 0.5; }
 return s; }
