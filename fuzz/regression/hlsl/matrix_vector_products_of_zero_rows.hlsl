float4 main() : COLOR0 { float2x2 m = mul(float2x1(1.875, 0.0), float1x2(1.25, 1.75)); float2x2 n = mul(float2x1(0.0, 1.875), float1x2(1.25, 1.75));
 float3x2 k = mul(float3x1(0.5, 0.0, 0.25), float1x2(1.0, 3.0)); return float4(mul(float2(1, 2), m) + mul(n, float2(1, 2)), mul(float3(1, 2, 4), k)); }
