float4 U[1];
float4 main() : COLOR { float4 r = 0;
 switch (mul(int2(-3, 3), int2x4(1, 2, 0, 1, 3, 1, 0, 2)).w) { case 3: r = 1; }
 switch (sign(float2(1.5, -1.75)).y) { case -1: r.x = 1; }
 int2x2 k = U[0]; switch (k._m01 % 2) { case 1: r.y = 1; }
 bool b = U[0].z > 0; switch (b * k._m10) { default: r.z = 1; }
 bool3 v = bool3(false, false, false) != true; int4 q = ((int2)v.zy).xyyy;
 float3x3 m = (false + int3x3(1, 0, 3, 1, 4, 4, -319, 3, -580)) / int3x3(4, 4, 4, 4, 4, 4, 4, 4, 4);
 return r + q + m._m10; }
