float4 main() : COLOR { return lerp(float4(0.75, -1.5, 1.25, 0.5), float4(0.75, -1.5, 1.25, 0.5), float4(3.4e25, -2e30, 1e20, 4e28)); }
