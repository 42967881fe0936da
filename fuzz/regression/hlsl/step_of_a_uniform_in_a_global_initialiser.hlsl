float4 c; float a = {c.x++};
float4 main() : COLOR { return a; }
