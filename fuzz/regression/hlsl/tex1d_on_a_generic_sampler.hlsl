sampler s;
float4 main(float4 t : TEXCOORD0) : COLOR { return tex1D(s, t.x); }
