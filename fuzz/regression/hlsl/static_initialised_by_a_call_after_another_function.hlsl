float f() { return 0.6; }
float g() { return 0.1; }
static float a = f() + 0.2;
float4 main() : COLOR { return float4(a, 0, 0, 0); }
