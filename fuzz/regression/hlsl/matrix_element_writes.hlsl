float4 main(float4 t : TEXCOORD0) : COLOR { float2x2 m = 0; m[0][1] = t.x; m[1] = t.zw;
  bool2x2 b = (bool2x2)0; b[0] = t.xy; b[1][1] = t.z; bool2x2 k[2] = {float2x2(t.x, 0, t.y, 0), {0, t.z, 0, t.w}};
  float1x3 c = (float1x3)2.0; float3x1 d = float3x1(1, 2, 3); return float4(m[0], b[1]) + float4(k[1][1], c._12, d._21); }