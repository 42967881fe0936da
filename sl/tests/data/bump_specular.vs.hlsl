#pragma pack_matrix (row_major) 
float4x4 MVP; 
float4 Param0;
float4 Param1;
struct VS_OUTPUT
{
    float4 Position  : POSITION;
    float4 TexCoord0 : TEXCOORD0; 
    float4 TexCoord1 : TEXCOORD1; 
    float4 TexCoord2 : TEXCOORD2; 
};
struct VS_INPUT 
{
    float4 Position;
    float3 Normal;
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
float4 f1(VS_INPUT vertex)
{
   float3 L = normalize(toVector3(Param0 - vertex.Position));                 
				    float3 B = cross(vertex.Normal, vertex.Tangent);                            
					return float4(dot(L, vertex.Tangent), dot(L, B), dot(L, vertex.Normal), 1); 

}
float4 f2(VS_INPUT vertex)
{
   float3 L = normalize(toVector3(Param0 - vertex.Position));                  
				    float3 V = normalize(toVector3(Param1 - vertex.Position));                  
					float3 H = L + V;															
				    float3 B = cross(vertex.Normal, vertex.Tangent);                            
					return float4(dot(H, vertex.Tangent), dot(H, B), dot(H, vertex.Normal), 1); 

}
VS_OUTPUT main( 
float4 position : POSITION
, float3 normal : NORMAL 
, float3 tangent : TEXCOORD0 
, float2 texCoord0 : TEXCOORD1 

)
{
 VS_INPUT vertex;
vertex.Position = position;
vertex.Normal = normal;
vertex.Tangent = tangent;
vertex.TexCoord0 = texCoord0;

VS_OUTPUT output; 
output.TexCoord0 = f0(vertex);
output.TexCoord1 = f1(vertex);
output.TexCoord2 = f2(vertex);
output.Position = mul(MVP, vertex.Position);
return output;
}
