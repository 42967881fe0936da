float4 A; struct S { float1x2 m; float k; };
static const float3x1 H = {0.5, 0.25, 0.125};
float4 main() : COLOR {
  float1x2 r = {1, 2}; float2x1 c = {A.x, A.y}; float1x1 d = {A.x}; float1x3 e = {A.xy, A.z}; int1x2 n = {A.w * 3, 2.5};
  float1x2 g[2] = {{A.x, A.y}, {A.z, A.w}}; S s = {{A.y, A.x}, A.z};
  return float4(r + c, d, e._m02) + n._m01 + g[1]._m01 + s.m._m00 + H._m20;
}
