float2x2 m; float1 f; float4 main(float4 t : TEXCOORD0) : COLOR { float2x2 r = m * f + f - m / f; r = f * r; r = r % f;
 r += float2x2(1, 2, 3, 4) * float1(0.5) - float1(2) / float3x3(1, 2, 3, 4, 5, 6, 7, 8, 9); int1 i = 2; int2x2 n = int2x2(1, 2, 3, 4) * i;
 return float4(r[0], r[1]) + float4(n[0], n[1]) + (m * float1x1(f)); }
