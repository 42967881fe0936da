float4 f(int s) { float4 r = float4(0, 0, 0, 1); switch (s) { case 0: r.x = 0.25; case 1: r.y = 0.5; break; case 2: case 3: r.z = 0.75; default: r.w = 0.5; } return r; }
float4 main(float4 t : TEXCOORD0) : COLOR { return f((int)(t.x * 8)); }
