float4 main(float4 c : TEXCOORD0) : COLOR { int s = (int)(c.x * 4); int t = (int)(c.y * 4); float4 r = c;
for (int i = 0; i < 4; i++) { switch (s - i) { case 0: switch (t) { case 1: return r; default: if (r.y > 0.5) return r.zzzz; } break; case 1: r.y = 0.5; break; } }
return r; }
