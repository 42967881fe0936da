struct S { float4 a; sampler2D smp; };
S s;
float4 main(float4 t : TEXCOORD0) : COLOR { return s.a * tex2D(s.smp, t.xy); }
