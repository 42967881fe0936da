float a[2] = {1++, 2};
float4 main() : COLOR { return 1; }
