struct S { float4 a; bool b; }; S s1; S s2;
float4 main(float4 t : TEXCOORD0) : COLOR { S x = t.x > 0.5 ? s1 : s2; return x.b ? x.a : t; }
