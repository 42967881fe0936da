float4 C;
float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = C;
 for (int i = 0; i < 1024; i++) { r -= 0.0005; if (r.x < -10) discard; }
 return r; }
