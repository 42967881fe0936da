// Benchmark of the HLSL compiler layer: for each program of the generated shapes, the median
// compile time (front end, optimiser and translation) over several runs and the instruction
// slots the program uses; over the whole set, the median compile time per program and the share
// of it the source steps take (preprocessing and the token steps, timed alternately with whole
// compiles); the corpus's compiled entries per profile; the time to the end of compiles of
// programs far past the size bound, and how the processor time of `?:` statements grows with their
// count; the instructions of casts of float operands to matrices.
// Lines "BENCH <name> <value> <unit>".
#include "bench/bench_timing.h"
#include "hlsl/hlsl_compiler.h"
#include "hlsl/preprocess.h"
#include "hlsl/source_checks.h"
#include "hlsl/tests/hlsl_test_programs.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Driver3D::Hlsl;
using namespace HlslTestPrograms;

namespace {

const int kRuns = 15;

struct Program {
  std::string name;
  std::string profile;
  std::string source;
};

std::vector<Program> programs() {
  std::vector<Program> list;
  list.push_back({"vs_generated", "vs_1_1", generatedVertexProgram(false, false)});
  list.push_back({"vs_generated_fog", "vs_1_1", generatedVertexProgram(true, false)});
  list.push_back({"vs_generated_skinned", "vs_1_1", generatedVertexProgram(false, true)});
  list.push_back({"vs_generated_skinned_fog", "vs_1_1", generatedVertexProgram(true, true)});
  list.push_back(
      {"ps_generated_texture", "ps_2_0",
       generatedPixelProgram(false, "float4 Param0;\n", "sampler2D Sampler0;\n",
                             "mul(toFloat3(tex2D(Sampler0, toFloat2(input.TexCoord0))), toFloat3(Param0))")});
  list.push_back(
      {"ps14_generated_texture", "ps_1_4",
       generatedPixelProgram(false, "float4 Param0;\n", "sampler2D Sampler0;\n",
                             "mul(toFloat3(tex2D(Sampler0, toFloat2(input.TexCoord0))), toFloat3(Param0))")});
  list.push_back(
      {"ps14_generated_dependent_read", "ps_1_4",
       generatedPixelProgram(false, "float4 Param0;\n", "sampler2D Sampler0;\nsampler2D Sampler1;\n",
                             "mad(toFloat3(tex2D(Sampler1, toFloat2(biasX2(tex2D(Sampler0, "
                             "toFloat2(input.TexCoord0)))))), toFloat3(Param0), toFloat3(input.VertexColor0))")});
  list.push_back({"ps_generated_three_samplers", "ps_2_0",
                  generatedPixelProgram(true, "float4 Param0;\nfloat3x4 Param1;\n",
                                        "sampler2D Sampler0;\nsamplerCUBE Sampler1;\nsampler3D Sampler2;\n",
                                        "toSeparateAlpha(mad(toFloat3(tex2D(Sampler0, toFloat2(input.TexCoord0))), "
                                        "toFloat3(texCUBE(Sampler1, toFloat3(input.TexCoord1))), "
                                        "mul(Param1, tex3D(Sampler2, toFloat3(input.VertexColor0)))), Param0.w)")});
  list.push_back(
      {"ps_generated_cmp_chain", "ps_2_0",
       generatedPixelProgram(false, "float4 Param0;\nfloat4 Param1;\nfloat4x4 Param2;\n", "sampler2D Sampler0;\n",
                             "cmp(sub(toFloat3(input.TexCoord0), toFloat3(Param0)), biasX2(toFloat3("
                             "tex2D(Sampler0, toFloat2(mul(Param2, input.TexCoord1))))), "
                             "add(toFloat3(Param1), toFloat3(input.VertexColor0)))")});
  list.push_back({"ps14_generated_bias_cmp", "ps_1_4",
                  generatedPixelProgram(false, "float4 Param0;\nfloat4 Param1;\n", "sampler2D Sampler0;\n",
                                        "cmp(sub(toFloat3(input.TexCoord0), toFloat3(Param0)), biasX2(toFloat3("
                                        "tex2D(Sampler0, toFloat2(input.TexCoord0)))), add(toFloat3(Param1), "
                                        "toFloat3(input.VertexColor0)))")});
  list.push_back(
      {"ps14_generated_separate_alpha", "ps_1_4",
       generatedPixelProgram(false, "float4 Param0;\nfloat4 Param1;\n", "sampler2D Sampler0;\nsampler2D Sampler1;\n",
                             "toSeparateAlpha(mul(toFloat3(tex2D(Sampler0, toFloat2(input.TexCoord0))), "
                             "toFloat3(Param0)), mul(tex2D(Sampler1, toFloat2(input.TexCoord1)), "
                             "Param1).w)")});
  list.push_back({"ps14_generated_swizzled_parameters", "ps_1_4",
                  generatedPixelProgram(false, "float4 Param0;\nfloat4 Param1;\n", "sampler2D Sampler0;\n",
                                        "mad(toFloat3(tex2D(Sampler0, toFloat2(input.TexCoord0))), Param0.zyx, "
                                        "Param1.yxz)")});
  list.push_back(
      {"ps_generated_projective_divisions", "ps_2_0",
       generatedPixelProgram(false, "float4 Param0;\nfloat4 Param1;\n", "sampler2D Sampler0;\nsampler2D Sampler1;\n",
                             "mad(toFloat3(tex2D(Sampler0, toFloat2(input.TexCoord1) / input.TexCoord1.z)), "
                             "toFloat3(tex2D(Sampler1, toFloat2(input.TexCoord1) / input.TexCoord1.z + Param0.xy)), "
                             "toFloat3(Param1) / input.TexCoord1.z)")});
  std::string blur =
      "sampler2D Sampler0;\nfloat4 Taps[13];\nfloat4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
      " float4 c = tex2D(Sampler0, uv + Taps[0].xy) * Taps[0].w;\n";
  for (int i = 1; i < 13; ++i)
    blur += " c += tex2D(Sampler0, uv + Taps[" + std::to_string(i) + "].xy) * Taps[" + std::to_string(i) + "].w;\n";
  list.push_back({"ps_blur_13_taps", "ps_2_0", blur + " return c;\n}\n"});
  // Products of matrices by `*` and selections by vector conditions: the forms the front end once
  // got wrong, which took the layer up to four parses.
  list.push_back({"ps_matrix_products_and_selections", "ps_2_0",
                  "float2x2 m, n; float4 v; float3 w;\n"
                  "float4 main(float4 t : TEXCOORD0) : COLOR {\n"
                  " float2x2 r = m * -n; r *= n;\n"
                  " float4 a = v ? t : 0.25; float4 b = t > 0.5 ? a : float4(w, 1);\n"
                  " float3 c = (t.x > 0.1 ? w : w.zyx) * (v.xyz ? 1 : 0.5);\n"
                  " return float4(r[0], r[1]) + a + b + float4(c, 0); }\n"});
  return list;
}

// The whole set compiled, its preprocessing alone and its token steps alone (on preprocessed
// text), alternately: median ms per program of each and the shares of a compile.
void reportSourceStepShare(const std::vector<Program>& list) {
  std::vector<std::string> preprocessed(list.size());
  std::string error;
  for (size_t i = 0; i < list.size(); ++i)
    preprocessSource(list[i].source, defaultMacros(list[i].profile), list[i].profile != "vs_1_1", preprocessed[i],
                     error);
  auto compileAll = [&] {
    for (const Program& p : list) {
      TCompiledShader shader;
      compile(p.source, defaultMacros(p.profile), "main", p.profile, shader, error);
    }
  };
  auto preprocessAll = [&] {
    for (const Program& p : list) {
      std::string text;
      preprocessSource(p.source, defaultMacros(p.profile), p.profile != "vs_1_1", text, error);
    }
  };
  auto tokenStepsOfAll = [&] {
    for (size_t i = 0; i < list.size(); ++i) {
      TPreparedSource prepared;
      prepareSource(list[i].source, preprocessed[i], "main", list[i].profile != "vs_1_1", prepared, error);
    }
  };
  const Bench::TPair steps = Bench::alternate(kRuns, compileAll, tokenStepsOfAll);
  const Bench::TPair preprocessing = Bench::alternate(kRuns, compileAll, preprocessAll);
  const double n = double(list.size());
  Bench::report("generated_set_compile_time", steps.a * 1000.0 / n, "ms/program");
  Bench::report("generated_set_token_steps_time", steps.b * 1000.0 / n, "ms/program");
  Bench::report("generated_set_token_steps_share", 100.0 * steps.b / steps.a, "%");
  Bench::report("generated_set_preprocessing_time", preprocessing.b * 1000.0 / n, "ms/program");
  Bench::report("generated_set_preprocessing_share", 100.0 * preprocessing.b / preprocessing.a, "%");
}

// The corpus's entries (hlsl/tests/data/corpus/entries.txt) compiled per profile.
void reportCorpus() {
  const std::string dir = MORVANE_HLSL_CORPUS_DIR;
  std::ifstream list(dir + "/entries.txt");
  std::map<std::string, int> compiled;
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string file, entry, stage;
    if (line.empty() || line[0] == '#' || !(fields >> file >> entry >> stage)) continue;
    std::ifstream in(dir + "/" + file, std::ios::binary);
    std::stringstream source;
    source << in.rdbuf();
    for (const char* profile : {"vs_1_1", "ps_2_0", "ps_1_4"}) {
      if ((stage == "vs") != (std::string(profile) == "vs_1_1")) continue;
      TCompiledShader shader;
      std::string error;
      compiled[profile] += compile(source.str(), defaultMacros(profile), entry, profile, shader, error) ? 1 : 0;
    }
  }
  for (const auto& c : compiled) Bench::report(("corpus_compiled_" + c.first).c_str(), c.second, "entries");
}

// The programs whose compile time grew with the square of their size (hlsl_test_programs.h), and
// one under the size bound of the same kind: median seconds to their end (each is refused), and
// the process's peak memory after them (they run first).
// The median time of three ps_2_0 compiles of each program, as "large_program_NAME".
void reportCompileTimes(const std::vector<LargeProgram>& programs) {
  for (const LargeProgram& p : programs) {
    const double seconds = Bench::medianSeconds(3, [&] {
      TCompiledShader shader;
      std::string error;
      compile(p.source, defaultMacros("ps_2_0"), "main", "ps_2_0", shader, error);
    });
    Bench::report((std::string("large_program_") + p.name).c_str(), seconds, "s");
  }
}

void reportLargePrograms() {
  std::vector<LargeProgram> list = largePrograms();
  std::string underBound = "float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = t;\n";
  for (int i = 0; i < 600; ++i) underBound += " r += 0.0005; if (r.x > 10) return 1;\n";
  list.push_back({"statements_600_returning", underBound + " return r; }\n"});
  reportCompileTimes(list);
  // Shapes refused before the front end reads them: long comma and swizzle chains, deep blocks.
  const std::string head = "float4 c; float4 main(float4 t : TEXCOORD0) : COLOR { float4 r = t;\n";
  std::string commas = head + " r = (", swizzles = head + " r = c", nestedBlocks = head, conditionals40000 = head;
  for (int i = 0; i < 100000; ++i) commas += "r, ";
  for (int i = 0; i < 100000; ++i) swizzles += ".xyzw";
  for (int i = 0; i < 450; ++i) nestedBlocks += " if (r.x > c.x) { r.x *= 0.9;\n";
  for (int i = 0; i < 450; ++i) nestedBlocks += "}";
  for (int i = 0; i < 40000; ++i) conditionals40000 += " r.x = r.y > 0.5 ? r.x + 0.0005 : r.z;\n";
  const std::vector<LargeProgram> refusedEarly = {
      {"comma_chain_100000", commas + "c); return r; }\n"},
      {"swizzle_chain_100000", swizzles + "; return r; }\n"},
      {"nested_blocks_450", nestedBlocks + " return r; }\n"},
      {"statements_40000_conditional", conditionals40000 + " return r; }\n"}};
  reportCompileTimes(refusedEarly);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  Bench::report("large_programs_peak_memory", double(usage.ru_maxrss) / 1024.0, "MB");
}

// Statements each assigning a `?:` of the whole vector, 20,000 and 40,000 of them (both refused
// past the size bound), compiled alternately: the median processor seconds of each (the compile
// runs on a thread of its own, so the process's time is read) and their ratio, 2 where the cost
// grows with the count.
void reportConditionalStatements() {
  const auto program = [](int statements) {
    std::string s = "float c;\nfloat4 main(float4 t : TEXCOORD0) : COLOR { float4 r = t;\n";
    for (int i = 0; i < statements; ++i) s += " r = r.x > c ? r * 0.9 + t : r;\n";
    return s + " return r; }\n";
  };
  const std::string p20000 = program(20000), p40000 = program(40000);
  const auto processorSeconds = [](const std::string& source) {
    const std::clock_t start = std::clock();
    TCompiledShader shader;
    std::string error;
    compile(source, defaultMacros("ps_2_0"), "main", "ps_2_0", shader, error);
    return double(std::clock() - start) / CLOCKS_PER_SEC;
  };
  std::vector<double> t20000, t40000;
  Bench::alternate(
      5, [&] { t20000.push_back(processorSeconds(p20000)); }, [&] { t40000.push_back(processorSeconds(p40000)); });
  const double a = Bench::median(t20000), b = Bench::median(t40000);
  Bench::report("conditional_statements_20000_processor_time", a, "s");
  Bench::report("conditional_statements_40000_processor_time", b, "s");
  Bench::report("conditional_statements_40000_over_20000", b / a, "ratio");
}

// Casts to matrices of float operands the source steps cannot see the type of: the instructions
// each compiles to (0 when refused), and those of the program near ps_2_0's slot limit.
void reportFloatCasts() {
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> list;
  for (const FloatCastProgram& p : floatCastPrograms()) list.push_back({p.name, {p.profile, p.source}});
  list.push_back({"near_the_slot_limit", {"ps_2_0", floatCastNearTheSlotLimit()}});
  for (const auto& p : list) {
    TCompiledShader shader;
    std::string error;
    const bool compiled =
        compile(p.second.second, defaultMacros(p.second.first), "main", p.second.first, shader, error);
    Bench::report(("float_cast_" + p.first + "_instructions").c_str(), compiled ? instructionCount(shader.assembly) : 0,
                  "instructions");
  }
}

// Programs past the size bound before folding that fold to a constant (hlsl_test_programs.h):
// median seconds to compile each and the arithmetic instructions it compiles to.
void reportFoldingPrograms() {
  for (const FoldingProgram& p : foldingPrograms()) {
    const std::string profile = std::string(p.name).compare(0, 3, "vs_") == 0 ? "vs_1_1" : "ps_2_0";
    TCompiledShader shader;
    std::string error;
    bool compiled = true;
    const double seconds = Bench::medianSeconds(
        3, [&] { compiled = compile(p.source, defaultMacros(profile), "main", profile, shader, error) && compiled; });
    Bench::report((std::string("folding_program_") + p.name + "_compile_time").c_str(), seconds, "s");
    Bench::report((std::string("folding_program_") + p.name + "_arithmetic_slots").c_str(),
                  compiled ? double(shader.arithmeticSlots) : -1.0, "slots");
  }
}

// A loop of 200 quotients by divisors only known at run time, of ints (whose divisors the
// zero-divisor check follows through a copy of the module optimised once more) and of floats
// (which it leaves alone), compiled alternately: the median seconds to the end of each compile
// (both are refused past ps_2_0's slots after the optimiser) and their ratio.
void reportZeroDivisorCheck() {
  const auto program = [](const std::string& type) {
    return "float4 main(float4 t : TEXCOORD0) : COLOR { " + type + " s = 0; for (int k = 1; k <= 200; k++) s += (" +
           type + ")t.x / (k + (" + type + ")t.y); return s; }\n";
  };
  const std::string ints = program("int"), floats = program("float");
  const auto compileOnce = [](const std::string& source) {
    TCompiledShader shader;
    std::string error;
    compile(source, defaultMacros("ps_2_0"), "main", "ps_2_0", shader, error);
  };
  const Bench::TPair t = Bench::alternate(
      5, [&] { compileOnce(ints); }, [&] { compileOnce(floats); });
  Bench::report("integer_divisions_200_compile_time", t.a, "s");
  Bench::report("float_divisions_200_compile_time", t.b, "s");
  Bench::report("integer_over_float_divisions_200", t.a / t.b, "ratio");
}

}  // namespace

// hlsl_bench [--dump DIR]: with --dump, writes each program's source to DIR/NAME.hlsl instead.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--dump") {
    for (const Program& p : programs()) {
      const std::string path = std::string(argv[2]) + "/" + p.name + ".hlsl";
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(p.source.c_str(), f);
        std::fclose(f);
      }
    }
    return 0;
  }
  reportLargePrograms();
  reportConditionalStatements();
  reportFloatCasts();
  reportFoldingPrograms();
  reportZeroDivisorCheck();
  const std::vector<Program> list = programs();
  for (const Program& p : list) {
    TCompiledShader shader;
    std::string error;
    bool compiled = true;
    const double seconds = Bench::medianSeconds(kRuns, [&] {
      compiled = compiled && compile(p.source, defaultMacros(p.profile), "main", p.profile, shader, error);
    });
    if (!compiled) {
      std::fprintf(stderr, "%s: %s\n", p.name.c_str(), error.c_str());
      return 1;
    }
    Bench::report((p.name + "_compile_time").c_str(), seconds * 1000.0, "ms");
    Bench::report((p.name + "_arithmetic_slots").c_str(), shader.arithmeticSlots, "slots");
    if (p.profile != "vs_1_1") Bench::report((p.name + "_texture_slots").c_str(), shader.textureSlots, "slots");
    Bench::report((p.name + "_temporaries").c_str(), shader.temporaries, "registers");
  }
  reportSourceStepShare(list);
  reportCorpus();
  return 0;
}
