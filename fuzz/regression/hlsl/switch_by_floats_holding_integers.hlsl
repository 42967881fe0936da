float4 U[1];
float4 main() : COLOR { float4 r = 0; switch (sign(U[0].x)) { case -1: r.x = 1; break; case 1: r.x = 0.5; break; default: r.x = 0.25; }
 int1x1 v = int1x1(1); int2x2 k = int2x2(U[0]); switch (v._m00) { case 1: r.y = 1; } switch (k[1].y + k._m00) { default: r.z = 1; }
 switch (sign(-2.5)) { case -1: r.w = 1; } return r; }
