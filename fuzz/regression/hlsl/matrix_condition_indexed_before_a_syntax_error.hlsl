float2x2 m, n;
float4 main() : COLOR { return (m ? n : 0.25)[0].xyxy + (m ? 0.5 : n)[1].xyxy; }
float4 g() { return 1 }
