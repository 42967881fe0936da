int n; float k;
float4 main(float4 t : TEXCOORD0) : COLOR { float4 c = 0; for (int i = 0; i < n; i++) c += t; for (int j = 0; j < k; j++) c += t; return c; }
