static const float2x3 a = float2x3(1, 2, 3, 4, 5, 6);
float4x4 W; float3x3 V; row_major float2x2 p, q;
float4 main(float4 t : TEXCOORD0) : COLOR { float2x3 r = a * a; r *= a; float3x3 s = W * V * 2 * V;
  (1, 2, 3, 4, 5, 6);
float4x4 W; float3x3 V; row_major float2x2 p, q;
float4 main(float4 t : TEXCOORD0) : COLOR { float2x3 r = a * a; r *= a; float3x3 s = W * V * 2 * V;
  float2x2 u = p * q + (t.x > 0 ? p * p : q) * 0.5; return float4(r[0], s[1].x) + float4(u[0], u[1]); }float2x2 u = p * q + (t.x > 0 ? p * p : q) * 0.5; return float4(r[0], s[1].x) + float4(u[0], u[1]); }