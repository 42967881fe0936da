float4 v; float3 w;
float4 main() : COLOR { return float4(v ? w : 0.25, 1); }
