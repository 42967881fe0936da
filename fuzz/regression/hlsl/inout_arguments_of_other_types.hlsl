void inc(inout int p) { p += 1; }
void flip(inout bool p) { p = !p; }
void halve(inout float p) { p = p * 0.5 + 0.25; }
float2 A; float2 B;
float4 main() : COLOR { float f = A.x; inc(f); int2x2 m = int2x2(A.x, 3, -2, A.y); inc(m[1][0]); bool2x2 b = bool2x2(A.y, B.y, true, false); flip(b[0][1]); flip(b._m00); int i = (int)B.x; halve(i); return float4(f, m._m10 + m._m11, b._m00 * 2 + b._m01, i); }
