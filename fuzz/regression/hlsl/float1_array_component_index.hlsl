float1 a[2];
float4 main(float4 t : TEXCOORD0) : COLOR { return t * a[1][0]; }
