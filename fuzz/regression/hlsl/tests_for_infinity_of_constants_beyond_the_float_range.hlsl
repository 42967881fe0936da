float4 U[1];
float4 main() : COLOR { bool v = isinf(exp(112.0)); half3 w = isfinite(exp(float2(117.0, 110.0))).xyx;
 float x = 112.0; return float4(v, w.x, isinf(exp(x)), isnan(exp(x) - exp(x))) + isinf(U[0] * 1e30); }
