#include "data/background.h"

#include <memory>

#include "core/console.h"
#include "data/resource_table.h"
#include "data/texture_pages.h"

namespace {

struct BackgroundState {
  ResourceTable<CBackground> table;
};

BackgroundState& S() {
  static BackgroundState state;
  return state;
}

}  // namespace

bool CBackground::LoadFromChunk(const GameDataView& file, uint32_t record, uint32_t chunkStart, uint32_t chunkEnd) {
  if (record < chunkStart || uint64_t{record} + 20 > chunkEnd) return false;
  uint32_t flags[3], ref = 0;
  for (uint32_t i = 0; i < 3; ++i) file.U32(record + 4 + 4 * i, &flags[i]);
  file.U32(record + 16, &ref);
  transparent = flags[0] != 0;
  smooth = flags[1] != 0;
  preload = flags[2] != 0;
  texture = -1;
  entry = nullptr;
  width = height = 0;
  if (ref != 0) {
    entry = TexturePages_EntryAt(file, ref);
    if (entry == nullptr) return false;
    width = entry->boundingWidth;
    height = entry->boundingHeight;
  }
  return true;
}

void CBackground::Copy(const CBackground& source) {
  width = source.width;
  height = source.height;
  transparent = source.transparent;
  smooth = source.smooth;
  preload = source.preload;
  entry = source.entry;
  texture = -1;  // a texture is never shared: the copy would free it twice
}

void Background_Init() { S().table.Clear(); }

bool Background_Load(const GameDataView& file, const GameDataChunk& chunk) {
  std::vector<uint32_t> list;
  if (!GameData_ReadList(file, chunk, &list)) return false;
  ResourceTable<CBackground>& table = S().table;
  table.Clear();
  table.Resize(static_cast<int32_t>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == 0) continue;
    auto background = std::make_unique<CBackground>();
    uint32_t nameRef = 0;
    const char* name = nullptr;
    if (!file.U32(list[i], &nameRef) || !file.String(nameRef, &name) ||
        !background->LoadFromChunk(file, list[i], chunk.offset, chunk.offset + chunk.length)) {
      g_GeneralLog->Output("Bad game data: background %d is malformed\n", static_cast<int32_t>(i));
      table.Clear();
      return false;
    }
    table.Set(static_cast<int32_t>(i), std::move(background), name ? name : "");
  }
  return true;
}

int32_t Background_Count() { return S().table.Count(); }
bool Background_Exists(int32_t index) { return S().table.Exists(index); }
const char* Background_Name(int32_t index) { return S().table.Name(index); }
int32_t Background_Find(const char* name) { return S().table.Find(name); }
CBackground* Background_Data(int32_t index) { return S().table.Data(index); }
int32_t Background_CreateEmpty() { return S().table.Append(std::make_unique<CBackground>(), "__newbackground"); }
bool Background_Delete(int32_t index) { return S().table.Delete(index); }

int32_t Background_Duplicate(int32_t index) {
  if (!Background_Exists(index)) return -1;
  auto copy = std::make_unique<CBackground>();
  copy->Copy(*Background_Data(index));
  return S().table.Append(std::move(copy), "__newbackground");
}

bool Background_Assign(int32_t destination, int32_t source) {
  ResourceTable<CBackground>& table = S().table;
  if (destination < 0 || destination >= table.Count() || !table.Exists(source)) return false;
  if (destination == source) return true;
  if (!table.Exists(destination))
    table.Set(destination, std::make_unique<CBackground>(), "__newbackground" + std::to_string(destination));
  table.Data(destination)->Copy(*table.Data(source));
  return true;
}

void Background_Shutdown() { S().table.Clear(); }
