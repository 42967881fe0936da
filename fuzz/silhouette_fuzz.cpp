// Reads a silhouette record ('silh') from arbitrary bytes. What reads without
// an error builds from lights inside, outside and on the record's planes
// (every index it holds is then used) and is written and read again: the two
// writes must agree.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "engine/silhouette.h"
#include "fuzz_target.h"
#include "util/memory_stream.h"

namespace {

bool read(Engine::CSilhouette& record, std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  try {
    record.serial(stream, "fuzz");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<uint8_t> write(Engine::CSilhouette& record) {
  Util::CMemoryStream stream(true);
  record.serial(stream, "fuzz");
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine::CSilhouettePtr record(new Engine::CSilhouette);
  if (!read(*record, std::vector<uint8_t>(data, data + size))) return 0;
  std::vector<Engine::TSilhouetteEdge> edges;
  std::vector<uint16_t> caps;
  for (const Util::CVector& light : {Util::CVector(0, 0, 0), Util::CVector(5, 3, -2), Util::CVector(-1e30f, 0, 1)})
    for (int mode : {0, 1}) record->build(mode, light, edges, caps);
  const std::vector<uint8_t> written = write(*record);
  Engine::CSilhouettePtr again(new Engine::CSilhouette);
  if (!read(*again, written) || write(*again) != written) std::abort();
  return 0;
}

extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  // A closed cube of 24 vertices, welded to 8 positions.
  std::vector<Util::CVector> vertices;
  std::vector<uint16_t> indices;
  for (int face = 0; face < 6; ++face) {
    const int axis = face / 2;
    const float side = face % 2 ? -1.0f : 1.0f;
    const uint16_t base = uint16_t(vertices.size());
    for (int k = 0; k < 4; ++k) {
      float p[3];
      p[axis] = side;
      p[(axis + 1) % 3] = (k == 1 || k == 2) ? 1.0f : -1.0f;
      p[(axis + 2) % 3] = k >= 2 ? 1.0f : -1.0f;
      vertices.emplace_back(p[0], p[1], p[2]);
    }
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(base + i));
  }
  Engine::CSilhouettePtr cube = Engine::CSilhouette::fromTriangles(vertices, indices);
  const std::vector<uint8_t> bytes = write(*cube);
  Fuzz::writeSeed(directory, "cube", bytes.data(), bytes.size());
}
