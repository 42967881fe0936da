float4 K[2];
int1x1 n;
float1x2 h(float1x1 s, float1x2 w) { return mul(s, w) / w + mul(mul(w, float2x1(1, 2)), w); }
float4 main() : POSITION {
  float1x2 r = K[0].xy; float2x1 c = float2x1(K[0].z, 2); float1x1 s = K[1].x;
  float3x3 o = mul(float3x1(K[1].xyz), mul(float1x2(r), float2x3(K[0], K[1].xy)));
  float2x3 p = mul(mul(float2x3(K[0], K[1].xy), float3x1(K[1].xyz)), (float1x3(1, K[0].w, 0) + int1x3(1, 0, n)));
  bool2x2 b = mul(mul(float2x2(K[0]), c), -r);
  int2x1 q = (mul(int2x1(K[0].xy), n) / int2x1(2, 3)) % mul(int2x1(5, 7), n);
  float1x2 t = transpose(mul(p, float3x1(o[0])) * determinant(mul(r, c)));
  float2 v = mul(float3(1, 2, 3), mul(mul(o, float3x1(1, 2, 3)), h(s, r))) + mul(s, r) - transpose(mul(c, s));
  float2x1 deep = mul(float2x2(K[1]), mul(mul(float2x2(K[1]), mul(mul(float2x2(K[1]), mul(mul(float2x2(K[1]), mul(mul(float2x2(K[1]), mul(mul(float2x2(K[1]), mul(mul(float2x2(K[1]), mul(mul(float2x2(K[1]), mul(mul(float2x2(K[1]), mul(mul(float2x2(K[1]), mul(mul(float2x2(K[1]), mul(mul(float2x2(K[1]), mul(float2x1(K[0].x, 1), float1x1(K[0].y))), float1x1(K[0].y))), float1x1(K[0].y))), float1x1(K[0].y))), float1x1(K[0].y))), float1x1(K[0].y))), float1x1(K[0].y))), float1x1(K[0].y))), float1x1(K[0].y))), float1x1(K[0].y))), float1x1(K[0].y))), float1x1(K[0].y)));
  float1x2 odd = mul(K[0].x, r) + mul(K[0][1], r);
  return float4(v + mul(r, c) + deep._m00, t._m01 + q._m00, b._m11 + p._m12 + odd._m01);
}
