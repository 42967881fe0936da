struct S { float1 m[3]; } s;
float4 main(float4 t : TEXCOORD0) : COLOR { return s.m[2].x; }
