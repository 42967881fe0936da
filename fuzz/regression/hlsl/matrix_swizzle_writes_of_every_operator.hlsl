float4 K[2];
struct S { float a; };
float4 main() : COLOR {
  float2x2 m = float2x2(K[0]);
  m._m01_m10 += K[1].xy; m._11_22 %= K[1].z; m._12_21 = K[1];
  float2 t = (m._m00_m11 *= 2);
  m._11_22 = S(1);
  m._m00_m01 <<= 1;
  return float4(m[0], t);
}
