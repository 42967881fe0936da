float4 A[3]A
float4 main() : COLOR { return 1; }
