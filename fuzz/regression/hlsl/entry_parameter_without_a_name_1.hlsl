float4 main(float: TEXCOORD0) : COOR { return nÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿoise(t.xyt.xyz)ÿ }
