float f() { return 0.5; } static float k = f();
float4 main(float4 t : TEXCOORD0) : COLOR { return t * k; }
