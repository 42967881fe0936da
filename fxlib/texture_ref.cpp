#include "fxlib/texture_ref.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "driver3d/texture_kinds.h"
#include "fxlib/texture_grouped.h"

namespace FXLIB {

namespace {

using Driver3D::CTexture;
using Driver3D::CTexture2DFile;
using TexturePtr = Util::CSmartPtr<CTexture>;

// Wrap modes of the stored form: 0 repeats, anything else clamps.
uint32_t addressFromWrap(uint32_t wrap) { return wrap == 0 ? Driver3D::kAddressWrap : Driver3D::kAddressClamp; }
uint32_t wrapFromAddress(uint32_t address) { return address == Driver3D::kAddressWrap ? 0 : 1; }

uint64_t readId(Util::IMStream& stream) {
  uint64_t id = 0;
  stream.serial(&id, sizeof(id));
  return id;
}
void writeId(Util::IMStream& stream, uint64_t id) { stream.serial(&id, sizeof(id)); }

void skipBytes(Util::IMStream& stream, int n) {
  for (uint8_t unused = 0; n > 0; --n) stream.serial(unused);
}

// "CTextureFile" body: versions A and B, five u32 (the second and third are
// the wrap modes in u and v), a byte when B >= 1, the file name, a byte when A >= 1.
TexturePtr readFileBody(Util::IMStream& stream) {
  const int versionA = stream.serialVersion(1);
  const int versionB = stream.serialVersion(1);
  uint32_t values[5];
  for (uint32_t& v : values) stream.serial(v);
  if (versionB >= 1) skipBytes(stream, 1);
  std::string fileName;
  stream.serialString(fileName);
  if (versionA >= 1) skipBytes(stream, 1);
  TexturePtr texture(new CTexture2DFile(fileName, Driver3D::kFileRGBA));
  texture->setAddressUV(addressFromWrap(values[1]), addressFromWrap(values[2]));
  return texture;
}

void writeFileBody(Util::IMStream& stream, const std::string& name, uint32_t addressU, uint32_t addressV) {
  stream.serialVersion(1);
  stream.serialVersion(1);
  uint32_t values[5] = {0, wrapFromAddress(addressU), wrapFromAddress(addressV), 0, 0};
  for (uint32_t& v : values) stream.serial(v);
  skipBytes(stream, 1);  // writes a zero byte
  std::string fileName = name;
  stream.serialString(fileName);
  skipBytes(stream, 1);
}

// The file name of a reference that must name a plain image file (a group
// member, a height image). An object this call creates is not handed out
// again: its identifier then reads as null, since only the name is kept.
std::string readFileName(Util::IMStream& stream, const char* what) {
  const uint64_t id = readId(stream);
  TexturePtr texture;
  bool created = false;
  if (id) {
    if (const Util::CStreamObject* known = stream.findObjectById(id)) {
      texture = known->get<CTexture>();
    } else {
      std::string className;
      stream.serialString(className);
      if (className == "CTextureFile") {
        texture = readFileBody(stream);
        created = true;
      }
    }
  }
  auto* file = dynamic_cast<CTexture2DFile*>(texture.get());
  if (!file || file->getKind() != Driver3D::kFileRGBA)
    throw std::runtime_error(std::string(what) + " is not an image file reference");
  if (created) {
    bool inserted;
    stream.lookupObjectId(id, inserted).set<CTexture>(nullptr);
  }
  return file->getFileName();
}

// Identifiers of the references the writer writes in full every time
// (groups, bump textures, their member and height-image references): the
// first identifier with bit 63 set that the stream does not hold yet, which
// is then held. They never equal an object's identifier, and they depend only
// on what was written before, not on which objects are shared, so a written
// effect that is read and written again gives the same bytes.
uint64_t freshId(Util::IMStream& stream) {
  for (uint64_t id = (uint64_t(1) << 63) | 1;; ++id) {
    bool inserted;
    Util::CStreamObject& entry = stream.lookupObjectId(id, inserted);
    if (!inserted) continue;
    entry.set<CTexture>(nullptr);
    return id;
  }
}

void writeMemberFileRef(Util::IMStream& stream, const std::string& fileName) {
  writeId(stream, freshId(stream));
  std::string className = "CTextureFile";
  stream.serialString(className);
  writeFileBody(stream, fileName, Driver3D::kAddressWrap, Driver3D::kAddressWrap);
}

// Writes the texture's identifier; true when the texture is new to the stream
// and its body follows, false for a texture written before (the identifier
// alone refers to it).
bool writeNewId(Util::IMStream& stream, CTexture* texture) {
  const uint64_t id = stream.writtenIdOf(texture);
  writeId(stream, id);
  bool inserted;
  Util::CStreamObject& entry = stream.lookupObjectId(id, inserted);
  if (inserted) entry.set<CTexture>(texture);
  return inserted;
}

}  // namespace

TexturePtr readTextureRef(Util::IMStream& stream) {
  const uint64_t id = readId(stream);
  if (id == 0) return nullptr;
  if (const Util::CStreamObject* known = stream.findObjectById(id)) return known->get<CTexture>();
  std::string className;
  stream.serialString(className);
  if (className == "CTextureFile") {
    TexturePtr texture = readFileBody(stream);
    bool inserted;
    stream.lookupObjectId(id, inserted).set<CTexture>(texture.get());
    return texture;
  }
  // Groups and bump textures are read in full at every reference: their
  // identifiers are not remembered.
  if (className == "CTextureGrouped") {
    stream.serialVersion(1);
    uint32_t count = 0;
    stream.serialCount(count, sizeof(uint64_t));
    std::vector<std::string> names;
    names.reserve(count);
    for (uint32_t i = 0; i < count; ++i) names.push_back(readFileName(stream, "A texture group member"));
    Util::CSmartPtr<CTextureGrouped> group(new CTextureGrouped(names));
    group->getBitmap();
    return TexturePtr(group.get());
  }
  if (className == "CTextureBump") {
    const int versionA = stream.serialVersion(3);
    const int versionB = stream.serialVersion(1);
    uint32_t unused[5];
    for (uint32_t& v : unused) stream.serial(v);
    if (versionB >= 1) skipBytes(stream, 1);
    const std::string heightName = readFileName(stream, "A bump texture's height image");
    skipBytes(stream, 1);
    if (versionA >= 1) skipBytes(stream, 1);
    if (versionA >= 2) skipBytes(stream, 1);
    TexturePtr texture(new CTexture2DFile(heightName, Driver3D::kFileDuDv));
    texture->mipmaps = false;
    return texture;
  }
  return nullptr;
}

void writeTextureRef(Util::IMStream& stream, CTexture* texture) {
  if (auto* group = dynamic_cast<CTextureGrouped*>(texture)) {
    writeId(stream, freshId(stream));
    std::string className = "CTextureGrouped";
    stream.serialString(className);
    stream.serialVersion(1);
    uint32_t count = uint32_t(group->getFileNames().size());
    stream.serial(count);
    for (const std::string& name : group->getFileNames()) writeMemberFileRef(stream, name);
    return;
  }
  auto* file = dynamic_cast<CTexture2DFile*>(texture);
  if (file && file->getKind() == Driver3D::kFileRGBA) {
    if (!writeNewId(stream, texture)) return;
    std::string className = "CTextureFile";
    stream.serialString(className);
    writeFileBody(stream, file->getFileName(), file->addressU, file->addressV);
    return;
  }
  if (file && file->getKind() == Driver3D::kFileDuDv) {
    writeId(stream, freshId(stream));
    std::string className = "CTextureBump";
    stream.serialString(className);
    stream.serialVersion(3);
    stream.serialVersion(1);
    uint32_t unused[5] = {0, 0, 0, 0, 0};
    for (uint32_t& v : unused) stream.serial(v);
    skipBytes(stream, 1);
    writeMemberFileRef(stream, file->getFileName());
    skipBytes(stream, 3);
    return;
  }
  writeId(stream, 0);
}

void serialTextureRef(Util::IMStream& stream, TexturePtr& texture) {
  if (stream.isReading())
    texture = readTextureRef(stream);
  else
    writeTextureRef(stream, texture.get());
}

}  // namespace FXLIB
