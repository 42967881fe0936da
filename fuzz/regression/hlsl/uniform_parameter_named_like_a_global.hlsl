float k; float4 main(float4 t : TEXCOORD0, uniform float3 k) : COLOR { return t * k.x; }
