float4 A; float2x1 c; float1x2 r; float1x1 t; int1x2 n;
float4 main() : COLOR { float2x2 o = mul(c + c, r * 2) + mul(-c, abs(r)); float1x2 a = transpose(abs(c) - c);
  float2 p = mul(t, A.xy) + mul(A.xy, t) + mul(n * 2, float2x2(1, 2, 3, 4)); int2 q = mul(t, n);
  float d = determinant(c._m10 * t) + mul(float1x2(A.xy), float2x2(1, 2, 3, 4))._m01 + mul(r, t)[0].y;
  return float4(o._m01 + a._m01, p + q, d + mul(mul(float1x2(A.zw), float2x2(1, 0, 0, 1)), c)); }
