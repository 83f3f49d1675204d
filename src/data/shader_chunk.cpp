/*
 * Parses shader records from a chunk and passes them to the createShader hook. Shader_Load has
 * ShaderChunk_Read gather the whole list first, so one bad record means the hook is not called at
 * all. Strings are not copied, so the file image must outlive the records.
 */
#include "data/shader_chunk.h"

#include "data/data_hooks.h"

namespace {

constexpr uint32_t kFixedBytes = 44;  // name, type, eight sources, attribute count

bool ReadRecord(const GameDataView& f, uint32_t at, uint64_t chunkEnd, ShaderChunkRecord* r) {
  // Summed in 64 bits, since a large offset plus 44 could wrap in 32 bits and pass the test.
  if (uint64_t{at} + kFixedBytes > chunkEnd) return false;
  uint32_t ref = 0;
  const char* text = nullptr;
  if (!f.U32(at, &ref) || !f.String(ref, &text)) return false;
  r->name = text ? text : "";
  if (!f.U32(at + 4, &r->type)) return false;
  for (uint32_t i = 0; i < 8; ++i)
    if (!f.U32(at + 8 + 4 * i, &ref) || !f.String(ref, &r->sources[i])) return false;
  int32_t count = 0;
  // The count is checked before it sizes the vector: 3 attributes need 44 + 12 = 56 bytes inside
  // the chunk.
  if (!f.I32(at + 40, &count) || count < 0 || uint64_t{at} + kFixedBytes + uint64_t(count) * 4 > chunkEnd) return false;
  r->attributes.assign(size_t(count), "");
  for (int32_t i = 0; i < count; ++i) {
    if (!f.U32(at + kFixedBytes + 4 * uint32_t(i), &ref) || !f.String(ref, &text)) return false;
    r->attributes[size_t(i)] = text ? text : "";
  }
  return true;
}

}  // namespace

bool ShaderChunk_Read(const GameDataView& file, const GameDataChunk& chunk, std::vector<ShaderChunkRecord>* out) {
  out->clear();
  std::vector<uint32_t> list;
  if (!GameData_ReadList(file, chunk, &list)) return false;
  const uint64_t end = uint64_t{chunk.offset} + chunk.length;
  for (uint32_t at : list) {
    if (at == 0) continue;  // an empty entry takes no index
    ShaderChunkRecord r;
    if (at < chunk.offset || !ReadRecord(file, at, end, &r)) {
      out->clear();
      return false;
    }
    out->push_back(std::move(r));
  }
  return true;
}

bool Shader_Load(const GameDataView& file, const GameDataChunk& chunk) {
  std::vector<ShaderChunkRecord> records;
  if (!ShaderChunk_Read(file, chunk, &records)) return false;
  // Without the hook the chunk is still checked and the load succeeds.
  if (Data_Hooks().createShader)
    for (const ShaderChunkRecord& r : records) Data_Hooks().createShader(r);
  return true;
}
