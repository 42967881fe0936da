// Reads scene-node chunks and animation tracks from arbitrary bytes. The first
// byte chooses the reader: 0 a camera ('came' with its 'inst' and 'xfrm'
// blocks), 1 an instance block alone, 2 a volume's 'xfrm' block, 3 a track
// as an object reference. Whatever reads without an error is written,
// read and written again: the two writes must agree byte for byte.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "anim/track.h"
#include "engine/camera.h"
#include "engine/engine_classes.h"
#include "engine/frustum.h"
#include "util/memory_stream.h"

namespace {

typedef void (*TReader)(Util::IMStream& stream, std::unique_ptr<Util::IStreamable>& object);

void readCamera(Util::IMStream& stream, std::unique_ptr<Util::IStreamable>& object) {
  if (!object) object.reset(new Engine::CCamera);
  object->serial(stream);
}

void readInstance(Util::IMStream& stream, std::unique_ptr<Util::IStreamable>& object) {
  if (!object) object.reset(new Engine::CCamera);
  static_cast<Engine::CCamera&>(*object).Engine::CInstance::serial(stream);
}

void readVolume(Util::IMStream& stream, std::unique_ptr<Util::IStreamable>& object) {
  if (!object) object.reset(new Engine::CVolume);
  object->serial(stream);
}

void readTrack(Util::IMStream& stream, std::unique_ptr<Util::IStreamable>& object) {
  Anim::CTrackBase* track = static_cast<Anim::CTrackBase*>(object.release());
  try {
    stream.serialPtr(track);
  } catch (...) {
    object.reset(track);
    throw;
  }
  object.reset(track);
}

const TReader kReaders[] = {readCamera, readInstance, readVolume, readTrack};

// Runs a reader over bytes; true when it read without an error.
bool readAll(TReader reader, std::vector<uint8_t> bytes, std::unique_ptr<Util::IStreamable>& object) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  try {
    reader(stream, object);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<uint8_t> writeAll(TReader reader, std::unique_ptr<Util::IStreamable>& object) {
  Util::CMemoryStream stream(true);
  reader(stream, object);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  // A track reference starts with its writer's address: not part of the data.
  if (reader == readTrack && bytes.size() >= 8) bytes.erase(bytes.begin(), bytes.begin() + 8);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (Anim::registerTrackClasses(), Engine::registerEngineClasses(), true);
  (void)registered;
  if (size == 0) return 0;
  const TReader reader = kReaders[data[0] % 4];
  std::unique_ptr<Util::IStreamable> first;
  if (!readAll(reader, std::vector<uint8_t>(data + 1, data + size), first) || !first) return 0;
  const std::vector<uint8_t> written = writeAll(reader, first);
  std::vector<uint8_t> again = written;
  if (reader == readTrack) again.insert(again.begin(), 8, 0xAB);  // an identifier to read
  std::unique_ptr<Util::IStreamable> second;
  if (!readAll(reader, again, second) || !second || writeAll(reader, second) != written) std::abort();
  return 0;
}
