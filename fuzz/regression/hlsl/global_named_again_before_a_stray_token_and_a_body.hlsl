float2x2 m, n;
float4 m!in() : COLOR { return 1; }
