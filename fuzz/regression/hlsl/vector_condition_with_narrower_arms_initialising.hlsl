float4 v; float3 w;
float4 main() : COLOR { float4 r = v ? w : 0.25; return r + 1; }
