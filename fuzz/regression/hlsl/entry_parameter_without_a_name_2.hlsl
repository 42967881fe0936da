float4 main(float: TEXCOORD0) : COOR { return îoise(t.xyt.xyz); }
