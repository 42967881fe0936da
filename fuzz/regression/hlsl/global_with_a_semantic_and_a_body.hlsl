float2x2 m, n;
float4 m : COLOR { return 1; }
