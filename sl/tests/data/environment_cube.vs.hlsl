#pragma pack_matrix (row_major) 
float4x4 MVP; 
float4 Param0;
float4 Param1;
float4 Param2;
float4 Param3;
struct VS_OUTPUT
{
    float4 Position  : POSITION;
    float4 TexCoord0 : TEXCOORD0; 
    float4 TexCoord1 : TEXCOORD1; 
};
struct VS_INPUT 
{
    float4 Position;
    float3 Normal;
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
float4 f1(VS_INPUT vertex)
{
   float3 r = reflect(normalize(vertex.Position - toVector3(Param0)), vertex.Normal); 
					return float4(dot(r, Param1), dot(r, Param2), dot(r, Param3), 0.f);
}
VS_OUTPUT main( 
float4 position : POSITION
, float3 normal : NORMAL 
, float2 texCoord0 : TEXCOORD1 

)
{
 VS_INPUT vertex;
vertex.Position = position;
vertex.Normal = normal;
vertex.TexCoord0 = texCoord0;

VS_OUTPUT output; 
output.TexCoord0 = f0(vertex);
output.TexCoord1 = f1(vertex);
output.Position = mul(MVP, vertex.Position);
return output;
}
