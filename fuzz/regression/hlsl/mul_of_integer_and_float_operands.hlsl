float4 main(float4 t : TEXCOORD0) : COLOR {
  int2 iv = int2(t.xy);
  int2x2 im = int2x2(t);
  uint3 u = uint3(t.xyz);
  bool2 b = t.xy > 0;
  float x = mul(iv, t.zw) + mul(t.zw, iv) + mul(b, t.xy);
  float2 y = mul(mul(iv, im), im) + mul(im._m00_m01, im) + mul(iv.x, t.zw) + mul(t.z, iv);
  int q = 7 / mul(im[0], int2(2, 0)) + 9 / mul(int2(1, 2), int2x2(2, -1, 1, 1)).y + mul(true, 3);
  float3 z = mul(iv.xyx, float3x3(t.xyz, t.yzw, t.zwx));
  return float4(x, y, q) + z.xyzz;
}
