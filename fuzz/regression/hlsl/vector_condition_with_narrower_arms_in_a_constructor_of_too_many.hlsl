float4 v; float3 w;
float4 main() : COLOR { return float3(v ? w : 0.25, 1); }