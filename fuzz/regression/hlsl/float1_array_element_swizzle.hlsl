float1 a[2];
float4 main(float4 t : TEXCOORD0) : COLOR { return a[0].x; }
