float4 A; float2x1 g(float2 v) { return v * 2; } float h(int1x2 m) { return m._m01; }
float1x3 k(float4 v) { return v; } static const float1x2 c = float2(1.5, 2);
float4 main() : COLOR { float1x3 a = A.xyz; a += A.x; a -= A.yzw; int1x2 b = A; b = A.z; b += A.xy;
  uint2x1 u = -A.yx; bool1x3 t = A.xyz; float2x1 d = g(A.zw); float1x3 e; e = k(A) * 2;
  return float4(a._m02 + b._m01 + u._m10, d._m10 + h(A.wx) + t._m01, e._m00, c._m01); }
