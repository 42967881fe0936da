float4 main(float: TEXCOORD0) : COOR { return .oise(t.xyt.xyz); }
