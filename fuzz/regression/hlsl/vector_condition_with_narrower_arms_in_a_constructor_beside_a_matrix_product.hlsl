float2x2 m, n; float4 v; float3 w;
float4 main() : COLOR { float2x2 r = m * n; return float3(v ? w : 0.25, 1) + r[0].x; }