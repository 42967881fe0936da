float4 A; float4 main(float4 t : TEXCOORD0) : COLOR { float a = t.x * 1e-25; float4 e; float4 m = frexp(A, e); float4 w; float4 f = modf(A, w);
if (a == 0) m += 1; return float4(a == 0, a != t.y, pow(-2, 3), pow(-t.z * 4, 0.5)) + m + e + ceil(A) + f + w; }
