struct L { float4x4 m; float4 c; }; L light; float4x4 W; float4x4 get() { return W; }
float4 main(float4 t : TEXCOORD0) : COLOR { float3 a = mul(t.xyz, (float3x3)light.m) * 1.0; float3x3 b = (float3x3)get() * 1.0 + 1.0 * (float3x3)mul(W, W);
 return float4(a + b[1] * (t.xyz * 1.0), determinant(b)) * light.c; }
