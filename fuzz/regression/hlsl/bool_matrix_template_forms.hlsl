typedef matrix<bool, 2, 2> B2;
matrix<int,2,2> ki;
float4 main(float4 t : TEXCOORD0) : COLOR {
  float2x2 m = float2x2(t);
  matrix<bool, 2, 2> b = m;
  matrix <
    bool, 2,
    2 > c = (matrix<bool, 2, 2>)m;
  b[1] = t.zw;
  B2 d = m * 2;
  float2x2 e = (float2x2)(matrix<bool, 2, 2>(m)) + (float2x2)matrix<bool, 2, 2>(m) * 2;
  matrix<uint, 2, 3> f = {t.xyz, t.yzw};
  matrix<min16int, 1, 2> g = t.xy * 1.5;
  return float4(b[0], c[1]) + float4(d[0], e[1]) + f[1].xyzz + g._m00_m01.xyxy + ki[0].xyxy;
}
