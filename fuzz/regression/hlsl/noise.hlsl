float4 main(float4 t : TEXCOORD0) : COLOR { return noise(t.xyz); }
