float4 v; float3 w;
float4 main() : COLOR { return (v ? w : 0.25).xyzz; }
fl.at4 g() { return 1 }