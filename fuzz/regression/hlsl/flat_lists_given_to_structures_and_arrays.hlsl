struct R { float x; float2 y; };
struct S { float a; R r[2]; };
float4 main(float4 t : TEXCOORD0) : COLOR {
 S s = {t.xyz, t.w, 1, 2, 3}; float a[3] = {t.xy, t.z}; S u[2] = {t, t.w, t, 1, 2, t.xy, t.z};
 S w = {t.x, t.y}; float2 g[2] = {t.xyz, 1, 2};
 return float4(s.r[1].y, a[2], u[1].r[0].x); }
