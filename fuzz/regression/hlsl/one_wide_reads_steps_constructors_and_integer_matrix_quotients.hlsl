float4 A; static float1x3 g = A.xyz; static const int1x2 k = 3.7; uniform float3x1 w = 2;
float4 main() : COLOR { float1x3 r = A.xyz; float2x1 c = A.zw; int1x1 i = A.x; r.z = 5; c.yx += A.xy;
  i.x = A.y; float2 p = A.xy * float1x2(A.z, 1) - -c; float d = dot(r, A.xyz) + determinant(float1x1(A.w));
  float2x2 o = mul(float2x1(A.x, A.y), (float1x2)A.w); int2x2 m = int2x2(A * 9); int2x2 n = int2x2(3, -2, 7, 5);
  m /= n; m %= 3; bool b = A.x > 0; b += true; bool2 bb = A.xy < 0; bb *= 2.5;
  return float4(r.zyx.x + g._m02 + k._m01 + w._m20, p + o._m01 + m._m10, d + c.g + i.r + b + bb.y); }
