struct S { int2x2 m; float f; };
static const int2x2 K = {1.5, -2.5, 1.75, -0.5};
int2x2 h(int2x2 p) { return p; }
int2x2 g(float s) { return s; }
void bump(inout int2x2 p) { p = p * 1.5; }
void set(out int2x2 p, float2x2 v) { p = v; }
int3x3 wide(int2x2 p) { return p[0].x; }
float4 main(float4 t : TEXCOORD0) : COLOR {
  int2x2 c = {t.x, t.y * 1.5, t.z, -t.w};
  int2x2 r = {t.xy, {0.5, t.w}};
  S s = {float2x2(t), 0.5};
  int2x2 a[2] = {float2x2(t), {t.zw, t.xy}};
  int2x2 b[2] = {1.5, 2, 3, 4, t.x, t.y, t.z, t.w};
  bump(c);
  set(r, float2x2(t) * 3);
  int2x1 n = int2x1(t.x, 2.5);
  return float4(h(float2x2(t))[0], g(t.x)[1]) + c[0].xyxy + r[1].xyxy + s.m[0].xyxy + a[1][0].xyxy +
         b[1][1].xxxx + wide(K)[2].xyzz + n[1].xxxx + h(t.x)[0].xyxy;
}
