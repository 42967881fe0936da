float4 U[2];
float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = U[0];
 for (int j = 0; j < 2; ++j) { switch (j) { default: r += 1; } break; }
 for (int i = 0; i < 4; i++) { switch ((int)U[1].x) { case 1: r += 1; break; default: r *= 2; } if (i == 2) break; }
 for (int k = 0; k < 3; k++) { switch ((int)t.x) { case 1: r -= t; break; default: r += t; } if (r.y > 1) continue; r *= 0.5; }
 return r; }
