float4 main(float4 c : TEXCOORD0) : COLOR { int s = (int)(c.x * 4); float4 r = c; float w = c.w;
 switch (s) { default: r.x = modf(c.z * 3, w); break; case 2: if (isnan(w)) r.y = 0.5; r.z = w; }
 for (int i = 0; i < 2; i++) { if (c.x > 0.25) { r.x -= c.y; if (log(c.z) > 0) continue; } r.w = modf(0.0, w); }
 return r; }
