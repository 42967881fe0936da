float2x2 m, n;
float4 f(float2x2 q) { return q[0].xyxy; }
float4 main() : COLOR { float2x2 b = m && n; return f(m || n) + (m ? n : m)[1].xyxy + b[0].xyxy; }
