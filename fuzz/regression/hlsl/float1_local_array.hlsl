float4 main(float4 t : TEXCOORD0) : COLOR { float1 a[2] = { t.x, t.y }; return a[1].x; }
