float3 v; row_major float1x3 r;
float4 main(float4 t : TEXCOORD0) : COLOR { return float4(v + r, 1); }
