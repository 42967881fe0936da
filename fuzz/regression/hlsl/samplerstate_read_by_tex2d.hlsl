SamplerState s;
float4 main(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy); }
