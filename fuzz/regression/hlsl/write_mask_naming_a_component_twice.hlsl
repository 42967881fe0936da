float4 main(float4 t : TEXCOORD0) : COLOR { float4 x = 0; x.xzzx = t; return x; }
