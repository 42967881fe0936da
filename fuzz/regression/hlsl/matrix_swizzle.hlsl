float4x4 M; float4 main(float4 t : TEXCOORD0) : COLOR { return M._11_22_33_44 * t; }
