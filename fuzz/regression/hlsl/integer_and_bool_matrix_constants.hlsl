int3x2 m; bool2x2 b;
float4 main(float4 t : TEXCOORD0) : COLOR { return b._11 ? t * m._11 : 0; }
