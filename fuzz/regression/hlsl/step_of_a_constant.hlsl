static const float k = 1;
float4 main() : COLOR { return k++; }
