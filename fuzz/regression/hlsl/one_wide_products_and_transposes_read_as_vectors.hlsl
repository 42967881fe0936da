float4 v; float1x3 r; float3x3 m; float3x1 c; int1x2 n; int2x2 k; int2x1 ic;
float3 f(float3 x) { return x; }
float3 g() { return mul(r, m); }
int1x2 h() { return mul(n, k); }
float4 main() : COLOR {
  float3 x = mul(r, m); x = transpose(c); x += f(mul(m, c)); float3 l[1] = { mul(r, m) };
  if (mul(r, c)) x = -mul(r, m); int2 q = mul(n, k) / 2; float2 u = transpose(ic) / 2; int1x2 p = mul(n, k);
  p = h(); int2x2 o = mul(mul(ic, int1x1(3)) / 2, n);
  return float4(g() + x + l[0], (int)mul(r, c) + q.x + ((int2)mul(n, k)).y + u.y + p._m01 + o._m11);
}
