#pragma pack_matrix (row_major) 
float4x4 MVP; 
float3x4 BoneMatrixArray[40];
struct VS_OUTPUT
{
    float4 Position  : POSITION;
    float4 TexCoord0 : TEXCOORD0; 
};
struct VS_INPUT 
{
    float4 Position;
    float3 Normal;
    int4 SkinPalette;
    float3 SkinWeight;
    float3 Tangent;
   float2 TexCoord0;
};
float4 toVector4(float3 v) { return float4(v.x, v.y, v.z, 0); } 
float4 toVector4(float2 v) { return float4(v.x, v.y, 0, 1);  } 
float4 toVector4(float4 v) { return v;  } 
float3 toVector3(float4 v) { return float3(v.x, v.y, v.z);  } 
float4 toPoint4(float3 v) { return float4(v.x, v.y, v.z, 1);  } 
float4 f0(VS_INPUT vertex)
{
   return toVector4(vertex.TexCoord0);
}
VS_OUTPUT main( 
float4 position : POSITION
, float3 normal : NORMAL 
, int4 skinPalette : BLENDINDICES 
, float3 skinWeight : BLENDWEIGHT 
, float3 tangent : TEXCOORD0 
, float2 texCoord0 : TEXCOORD1 

)
{
 VS_INPUT vertex;
vertex.Position = position;
vertex.Normal = normal;
vertex.SkinPalette = skinPalette;
vertex.SkinWeight = skinWeight;
vertex.Tangent = tangent;
vertex.TexCoord0 = texCoord0;

			{
				float     weight0 = vertex.SkinWeight[0];
				float     weight1 = vertex.SkinWeight[1];
				float     weight2 = vertex.SkinWeight[2];
				float	  weight3 = 1.f - (weight0 + weight1 + weight2);
				float3x4  bone0 = BoneMatrixArray[vertex.SkinPalette.x];
				float3x4  bone1 = BoneMatrixArray[vertex.SkinPalette.y];
				float3x4  bone2 = BoneMatrixArray[vertex.SkinPalette.z];
				float3x4  bone3 = BoneMatrixArray[vertex.SkinPalette.w];
				float3 skinnedPos = weight0 * mul(bone0, vertex.Position) +
								  weight1 * mul(bone1, vertex.Position) +
								  weight2 * mul(bone2, vertex.Position) +
								  weight3 * mul(bone3, vertex.Position);
				vertex.Position.x = skinnedPos.x; 
				vertex.Position.y = skinnedPos.y; 
				vertex.Position.z = skinnedPos.z; 
vertex.Normal = normalize(weight0 * mul(bone0, vertex.Normal) +
													weight1 * mul(bone1, vertex.Normal) +
													weight2 * mul(bone2, vertex.Normal) +
													weight3 * mul(bone3, vertex.Normal));
					vertex.Tangent = normalize(weight0 * mul(bone0, vertex.Tangent) +
														weight1 * mul(bone1, vertex.Tangent) +
														weight2 * mul(bone2, vertex.Tangent) +
														weight3 * mul(bone3, vertex.Tangent));
}

VS_OUTPUT output; 
output.TexCoord0 = f0(vertex);
output.Position = mul(MVP, vertex.Position);
return output;
}
