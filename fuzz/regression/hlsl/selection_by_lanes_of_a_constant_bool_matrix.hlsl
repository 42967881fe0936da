float4 main(float4 t : TEXCOORD0) : COLOR { bool2x1 b = bool2x1(false, false); uint2 v = (!b._m00_m10) ? uint2(t.yz * 4) : uint2(t.zw * 8); return float4(t.x, v.y, t.zw); }
