float4 U[2];
float4 main() : COLOR { int4 A = U[0]; int4 B = U[1]; int4 s = 0; for (int i = 1; i <= 4; ++i) s += (A * i) / B; return (float4)s; }
