static const int1x3 K = int1x3(0, 0, 0);
float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = 0; switch (-(true ? 1 : K._m01)) { case -1: r.x = 1; break; default: r.x = -1; }
 int2x2 v = int2x2(1, 1, -1, 1) * float2x2(0.5, 1.5, -0.5, 2.5); r.yz = v[1] / 2; return r; }
