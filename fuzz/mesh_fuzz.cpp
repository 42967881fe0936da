// Reads mesh records from arbitrary bytes. The first byte chooses the
// reader: 0 a mesh ('mesh' with its groups, materials and skin), 1 a mesh
// instance ('mshi'), 2 static batches (five rows of parts). Whatever reads
// without an error is written and read again: the two writes must agree.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "engine/engine_classes.h"
#include "engine/mesh.h"
#include "engine/mesh_instance.h"
#include "engine/static_batches.h"
#include "fuzz_target.h"
#include "util/memory_stream.h"

namespace {

struct TReader {
  virtual ~TReader() = default;
  virtual void serial(Util::IMStream& stream) = 0;
};

template <class T>
struct TObjectReader : TReader {
  void serial(Util::IMStream& stream) override { object->serial(stream); }
  Util::CSmartPtr<T> object{new T};
};

struct TInstanceReader : TReader {
  void serial(Util::IMStream& stream) override { object.serial(stream); }
  Engine::CMeshInstance object;
};

struct TBatchesReader : TReader {
  void serial(Util::IMStream& stream) override { object.serial(stream); }
  Engine::CStaticBatches object;
};

std::unique_ptr<TReader> makeReader(uint8_t kind) {
  switch (kind % 3) {
    case 0:
      return std::unique_ptr<TReader>(new TObjectReader<Engine::CMesh>);
    case 1:
      return std::unique_ptr<TReader>(new TInstanceReader);
    default:
      return std::unique_ptr<TReader>(new TBatchesReader);
  }
}

bool read(TReader& reader, std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  try {
    reader.serial(stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<uint8_t> write(TReader& reader) {
  Util::CMemoryStream stream(true);
  stream.setSequentialIds(true);
  reader.serial(stream);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (Engine::registerEngineClasses(), true);
  (void)registered;
  if (size == 0) return 0;
  std::unique_ptr<TReader> first = makeReader(data[0]);
  if (!read(*first, std::vector<uint8_t>(data + 1, data + size))) return 0;
  const std::vector<uint8_t> written = write(*first);
  std::unique_ptr<TReader> second = makeReader(data[0]);
  if (!read(*second, written)) std::abort();
  if (write(*second) != written) std::abort();
  return 0;
}

extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  Engine::registerEngineClasses();
  // A skinned mesh of one group with a material, an instance with rows, and
  // batches of one part.
  Util::CSmartPtr<Engine::CMesh> mesh(new Engine::CMesh);
  mesh->name = "m";
  const Driver3D::TVertexFormat format = Driver3D::kFormatPosition | Driver3D::kFormatNormal;
  mesh->setVertices(format, 4, std::vector<uint8_t>(4 * 24, 0));
  Engine::CPrimitiveSet set;
  set.indices = {0, 1, 2, 3};
  set.lists = {{0, 1}};
  set.strips = {{0, 2}};
  mesh->addGroup(nullptr, set);
  std::vector<Engine::CSkinGroup> skin(1);
  skin[0].boneCount = 2;
  skin[0].weights = {1, 0, 0.5f, 0.5f};
  mesh->setSkin(skin, {"a.", "b."});
  Engine::CMeshInstance instance(mesh.get());
  instance.batchRanges[1] = {{0, 0}};
  Engine::CStaticBatches batches;
  Engine::CStaticBatches::CPart& part = batches.addPart(1);
  part.vertexFormat = format;
  part.vertexCount = 3;
  part.vertexData.assign(3 * 24, 0);
  part.ranges.resize(1);
  part.ranges[0].indices = {0, 1, 2};

  TObjectReader<Engine::CMesh> meshReader;
  meshReader.object = mesh;
  const std::pair<uint8_t, std::vector<uint8_t>> seeds[] = {
      {0, write(meshReader)},
      {1,
       [&] {
         Util::CMemoryStream stream(true);
         instance.serial(stream);
         std::vector<uint8_t> bytes;
         stream.swapBuffer(bytes);
         return bytes;
       }()},
      {2,
       [&] {
         Util::CMemoryStream stream(true);
         batches.serial(stream);
         std::vector<uint8_t> bytes;
         stream.swapBuffer(bytes);
         return bytes;
       }()},
  };
  int index = 0;
  for (const auto& seed : seeds) {
    std::vector<uint8_t> bytes{seed.first};
    bytes.insert(bytes.end(), seed.second.begin(), seed.second.end());
    Fuzz::writeSeed(directory, "mesh" + std::to_string(index++), bytes.data(), bytes.size());
  }
}
