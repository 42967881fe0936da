static const bool2x2 k0 = bool2x2(true, false, true, true);
float4 U[1];
float4 main() : COLOR { half2x2 v0 = {0.0, k0._m00_m11_m01}; float2x3 v = {U[0].xy, U[0].zw, 1.0, 2.0};
 float2x2 m = {{U[0].x, 1}, {U[0].yz}}; int3x2 n = {U[0].xyz * 3, 2.5}; float2x2 w = {{U[0].xy}, k0._m00_m10};
 float2x2 c = {v0}; float2x2 l[2] = {{U[0]}, {v0._m01_m10, 1}};
 return float4(v0[0][1], v[1][2], m[1][0] + n._m20 + l[1][1][0], w[1][0] + c._m11); }
