static const float4 K = (float4(1, 2, 3, 4) > 2.5) ? 1.0 : 0.25;
float4 main(float4 t : TEXCOORD0) : COLOR { return K + float4((float2(3, 1) < 2).xy, int2(3, 1) >= int2(3, 2)) + (2.5 <= float4(1, 2, 3, 4)) + (float2x2(1, 2, 3, 4) != 2).x; }
