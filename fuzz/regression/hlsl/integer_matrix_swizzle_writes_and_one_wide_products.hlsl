float4 K[2];
struct S { int1x2 m; float a; };
int1x1 h(float s) { return mul(float1x1(s), float1x1(K[0].y)); }
float3 g(int3x1 p, uint1x2 q) { return p + q._m01; }
float4 main() : COLOR {
  int1x3 a = int1x3(K[0].xyz); uint3x2 b = uint3x2(K[0], K[1].xy); int2x2 c = int2x2(K[1]);
  a._m00_m02_m01 /= 4; a._m02_m00 %= K[1].z; a._m01_m00 = K[1]; a._m00_m01 *= (a._m02_m00 += 1.5);
  b._m21_m00 -= int2(1, 2); b._m10_m01 = K[0].w; b._m20_m11 /= uint2(2, 3);
  c._m10_m01 += c._m00_m11 / 2.5;
  int3x1 d = mul(float3x1(K[0].xyz), float1x1(K[1].w)); d = transpose(mul(float1x1(0.5), float1x3(K[1].xyz)));
  S s; s.m = mul(float1x1(K[0].x), float1x2(K[1].zw));
  int1x1 e = h(K[1].x); e = mul(float1x1(1.75), float1x1(-2.5));
  return float4(a, h(0.25)) + float4(g(d, mul(float1x1(K[0].z), float1x2(K[1].xy))), e) + float4(b[2], s.m) + c[0].xyxy;
}
