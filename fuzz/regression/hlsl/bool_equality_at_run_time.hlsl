float4 A, B;
float4 main() : COLOR {
  bool a = A.x > 0.3; bool b = A.y < 0.6; bool2 u = A.xy > 0.5; bool2 v = B.xy >= 0.5;
  float r = 0.5; if (a == false) r = 1.5; if (b != true) r -= 1;
  return float4(a == b, a != b, any(u != v), all(u == v)) + r;
}
