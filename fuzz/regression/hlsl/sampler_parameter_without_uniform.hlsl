float4 main(float4 t : TEXCOORD0, sampler2D s) : COLOR { return tex2D(s, t.xy); }
