static int1x2 kSteps = int1x2(0, 3);
static float gUnread; static float gPart;
float4 main(float4 c : TEXCOORD0) : COLOR {
  int s = (int)(c.x * 8); float4 r = c;
  switch (s) { case 1: r.x = 0.25; case 2: case 5: } r.y = r.x + 0.125;
  switch (s) { case 0: r.x = 0.5; case 1: case 6: break; case 3: r.z = 0.5; }
  switch (s) { case 2: default: r.y = 0.5; break; case 4: case 7: }
  switch (s) { case 1: r.w = 2; case 3: break; default: }
  int k = 0; if (s > 3) k = 2; else if (s == 1) k = 5;
  switch (k) { case 1: r.x = 1; break; case 2: r.y = 0.5; break; case 5: r.z = 0.5; default: r.w = 0.25; }
  int3 v = kSteps._m01_m01_m01;
  for (int j = 0; j < 2; ++j) { switch (v[0]) { case 3: v[0] *= 0; case 2: if (c.y > 0.5) return r.zzzz; } }
  for (int i = 0; i < 2; i++) { if (c.x > 0.25) { r.x -= c.y; if (log(c.z) > 0) continue; } gUnread = modf(0.0, gPart); }
  return r;
}
