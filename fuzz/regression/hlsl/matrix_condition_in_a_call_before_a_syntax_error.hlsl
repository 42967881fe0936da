float2x2 m, n;
float4 main() : COLOR { return transpose(m ? n : 0)[0].xyxy; }
float4 g() { return 1 }
