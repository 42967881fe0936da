int1 a[2];
float4 m a[2];
float4 main(float4 t : TEXCOORD0) : COLOR ain(float4 t : TEXCOORD0) : COLOR { return a[1].x; }
