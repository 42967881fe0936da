#pragma pack_matrix (row_major) 
float4x4 MVP; 
struct VS_OUTPUT
{
    float4 Position  : POSITION;
};
struct VS_INPUT 
{
    float4 Position;
};
float4 toVector4(float3 v) { return float4(v.x, v.y, v.z, 0); } 
float4 toVector4(float2 v) { return float4(v.x, v.y, 0, 1);  } 
float4 toVector4(float4 v) { return v;  } 
float3 toVector3(float4 v) { return float3(v.x, v.y, v.z);  } 
float4 toPoint4(float3 v) { return float4(v.x, v.y, v.z, 1);  } 
VS_OUTPUT main( 
float4 position : POSITION

)
{
 VS_INPUT vertex;
vertex.Position = position;

VS_OUTPUT output; 
output.Position = mul(MVP, vertex.Position);
return output;
}
