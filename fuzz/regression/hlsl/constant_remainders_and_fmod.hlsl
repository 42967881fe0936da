float4 main(float4 t : TEXCOORD0) : COLOR { int2x2 m = int2x2(7, -7, 7, -7) % int2x2(2, 2, -2, -2);
 float2x2 f = fmod(float2x2(7, -7, 7.5, -7), float2x2(2, 2, -2, -2)) + pow(float2x2(1, 2, 3, 4), 2) + min(float2x2(1, 2, 3, 4), 2.5);
 return float4(7.0 % 2.0, fmod(-7, 2), -7.5 % t.x, fmod(5.5, -2)) + float4(m[0], m[1]) + float4(f[0], f[1]); }
