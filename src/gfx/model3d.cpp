/*
 * Stores each model as a list of commands with ten raw 32-bit slots and draws it through
 * recorders. Commands arrive one by one or from the text of a model file, and both ways build them
 * with the same function, so their slots are typed alike. The first draw with a texture handle
 * replays the commands into a new recorder, and later draws with that handle reuse it. Models live
 * in one shared table indexed by id, and an id without a model is ignored or refused.
 */
#include "gfx/model3d.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/real_convert.h"
#include "gfx/draw3d.h"

namespace {

// Bit i set: slot i of the kind is an integer.
constexpr uint16_t kIntSlots[MC_KIND_COUNT] = {
    0, 0, 0, 1u << 3, 0, 1u << 5, 0, 1u << 6, 0, 1u << 8, 0, (1u << 8) | (1u << 9), (1u << 8) | (1u << 9), 1u << 8,
    0, 0};

// Copies the bytes, since reading a float through an integer pointer would break the aliasing
// rules.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Whole numbers beyond the int range saturate rather than overflow.
int32_t TruncInt(double d) {
  // NaN fails both comparisons below and its cast to an integer is undefined, so it has to be
  // caught first.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

// Skips CR, LF and NUL, then takes the text up to the next of them or the end.
bool ReadLine(const uint8_t* data, size_t size, size_t* pos, std::string* line) {
  size_t p = *pos;
  while (p < size && (data[p] == '\r' || data[p] == '\n' || data[p] == 0)) ++p;
  // Only separators were left. Blank lines are never returned, which also makes CR LF count as a
  // single break.
  if (p >= size) {
    *pos = p;
    return false;
  }
  size_t start = p;
  while (p < size && data[p] != '\r' && data[p] != '\n' && data[p] != 0) ++p;
  line->assign(reinterpret_cast<const char*>(data + start), p - start);
  *pos = p;
  return true;
}

}  // namespace

float ModelCommand::F(int i) const {
  float f;
  std::memcpy(&f, &slots[i], 4);
  return f;
}

// The range tests guard both the table lookup and the shift. For kind 5 the mask is 1 << 5, so
// slot 5 is the integer and the other nine are floats.
bool ModelCommand_IsIntSlot(int32_t kind, int slot) {
  return kind >= 0 && kind < MC_KIND_COUNT && slot >= 0 && slot < 10 && (kIntSlots[kind] >> slot & 1);
}

// Integer slots drop the fraction, so 2.9 is stored as 2, and -1 is stored as 0xFFFFFFFF. The
// other slots hold the bits of the value rounded to a float.
ModelCommand ModelCommand_Make(int32_t kind, const double values[10]) {
  ModelCommand c;
  c.kind = kind;
  for (int i = 0; i < 10; ++i)
    c.slots[i] = ModelCommand_IsIntSlot(kind, i) ? uint32_t(TruncInt(values[i])) : FloatBits(float(values[i]));
  return c;
}

void C3DModel::Clear() {
  commands.clear();
  recorders.clear();
}

void C3DModel::AddCommand(int32_t kind, const double values[10]) {
  // The list starts with room for 32 commands and doubles when full, so a long model is not
  // reallocated at every command.
  if (commands.size() == commands.capacity()) commands.reserve(commands.empty() ? 32 : commands.size() * 2);
  commands.push_back(ModelCommand_Make(kind, values));
}

std::string C3DModel::Serialise() const {
  std::string out = "100\r\n" + std::to_string(commands.size()) + "\r\n";
  char buffer[32];
  for (const ModelCommand& c : commands) {
    out += std::to_string(c.kind);
    for (int i = 0; i < 10; ++i) {
      double v = ModelCommand_IsIntSlot(c.kind, i) ? double(c.I(i)) : double(c.F(i));
      // Integers go out as decimals too: a colour of 255 is written as 255.0000. Floats keep four
      // decimals, so smaller differences are lost in the file.
      std::snprintf(buffer, sizeof buffer, " %10.4f", v);
      out += buffer;
    }
    out += "\r\n";
  }
  return out;
}

// The old commands and recorders go first, so each failure below leaves an empty model. Lines
// after the announced number of commands are not read.
bool C3DModel::Parse(const uint8_t* data, size_t size) {
  Clear();
  if (!data || size == 0) return false;
  size_t pos = 0;
  std::string line;
  if (!ReadLine(data, size, &pos, &line) || line != "100") return false;
  if (!ReadLine(data, size, &pos, &line)) return false;
  long long count = std::atoll(line.c_str());
  // Every command takes at least two bytes of the file (a digit and a line break): a count the
  // data cannot hold is refused before anything is allocated.
  if (count < 0 || uint64_t(count) > (size - pos) / 2 + 1) return false;
  // Commands collect here and move into the model only once all have been read, so a file that
  // breaks off leaves no partial list.
  std::vector<ModelCommand> loaded;
  loaded.reserve(size_t(count));
  for (long long n = 0; n < count; ++n) {
    if (!ReadLine(data, size, &pos, &line)) return false;
    int kind = 0;
    float f[10] = {};
    // Only the kind is required, and numbers missing at the end of a line stay 0. Integer slots
    // pass through a float as well, which holds whole numbers exactly up to 16777216, enough for a
    // 24-bit colour.
    int got = std::sscanf(line.c_str(), "%d %f %f %f %f %f %f %f %f %f %f", &kind, &f[0], &f[1], &f[2], &f[3], &f[4],
                          &f[5], &f[6], &f[7], &f[8], &f[9]);
    if (got < 1 || kind < 0 || kind >= MC_KIND_COUNT) return false;
    double values[10];
    for (int i = 0; i < 10; ++i) values[i] = f[i];
    loaded.push_back(ModelCommand_Make(kind, values));
  }
  commands = std::move(loaded);
  return true;
}

void C3DModel::Draw(float x, float y, float z, int32_t textureHandle) {
  uint32_t current = GR_3D_CurrentColour();
  for (auto& r : recorders) {
    if (r->textureHandle != textureHandle) continue;
    // The recording took in the current colour of its time, so it is recoloured when that has
    // changed. A recorder whose recordedColour has bit 0 set is drawn as recorded.
    if ((r->recordedColour & 1) == 0 && r->recordedColour != current) r->Recolour(current);
    r->Draw(x, y, z);
    return;
  }
  TextureHandleInfo tex = GR_3D_ResolveTexture(textureHandle);
  recorders.push_back(std::make_unique<CGraphicsRecorder>(current, textureHandle, tex.platform));
  CGraphicsRecorder* rec = recorders.back().get();
  Draw3DState& s = GR_3D_State();
  // The recorder in use is kept and put back after the replay. The new one is owned through a
  // pointer, so rec stays valid even if the vector grows.
  CGraphicsRecorder* outer = s.recorder;
  s.recorder = rec;
  bool usesCurrentColour = false;
  const int32_t t = textureHandle;
  for (const ModelCommand& c : commands) {
    switch (c.kind) {
      // The primitive kind sits in a float slot and is therefore rounded. The texture is the one
      // passed to this draw, as commands store none.
      case MC_BEGIN: GR_3D_PrimitiveBegin(qv::RoundToInt32(c.F(0)), t); break;
      case MC_END: GR_3D_PrimitiveEnd(); break;
      case MC_VERTEX: GR_3D_Vertex(c.F(0), c.F(1), c.F(2)); break;
      case MC_VERTEX_COLOUR: GR_3D_VertexColour(c.F(0), c.F(1), c.F(2), uint32_t(c.I(3)), c.F(4)); break;
      case MC_VERTEX_TEXTURE: GR_3D_VertexTexture(c.F(0), c.F(1), c.F(2), c.F(3), c.F(4)); break;
      case MC_VERTEX_TEXTURE_COLOUR:
        GR_3D_VertexTextureColour(c.F(0), c.F(1), c.F(2), c.F(3), c.F(4), uint32_t(c.I(5)), c.F(6));
        break;
      case MC_VERTEX_NORMAL: GR_3D_VertexNormal(c.F(0), c.F(1), c.F(2), c.F(3), c.F(4), c.F(5)); break;
      case MC_VERTEX_NORMAL_COLOUR:
        GR_3D_VertexNormalColour(c.F(0), c.F(1), c.F(2), c.F(3), c.F(4), c.F(5), uint32_t(c.I(6)), c.F(7));
        break;
      case MC_VERTEX_NORMAL_TEXTURE:
        GR_3D_VertexNormalTexture(c.F(0), c.F(1), c.F(2), c.F(3), c.F(4), c.F(5), c.F(6), c.F(7));
        break;
      case MC_VERTEX_NORMAL_TEXTURE_COLOUR:
        GR_3D_VertexNormalTextureColour(c.F(0), c.F(1), c.F(2), c.F(3), c.F(4), c.F(5), c.F(6), c.F(7),
                                        uint32_t(c.I(8)), c.F(9));
        break;
      case MC_BLOCK: GR_3D_DrawBlock(c.F(0), c.F(1), c.F(2), c.F(3), c.F(4), c.F(5), t, c.F(6), c.F(7)); break;
      case MC_CYLINDER:
        GR_3D_DrawCylinder(c.F(0), c.F(1), c.F(2), c.F(3), c.F(4), c.F(5), t, c.F(6), c.F(7), c.I(8) != 0, c.I(9));
        break;
      case MC_CONE:
        GR_3D_DrawCone(c.F(0), c.F(1), c.F(2), c.F(3), c.F(4), c.F(5), t, c.F(6), c.F(7), c.I(8) != 0, c.I(9));
        break;
      case MC_ELLIPSOID:
        GR_3D_DrawEllipsoid(c.F(0), c.F(1), c.F(2), c.F(3), c.F(4), c.F(5), t, c.F(6), c.F(7), c.I(8));
        break;
      case MC_WALL: GR_3D_DrawWall(c.F(0), c.F(1), c.F(2), c.F(3), c.F(4), c.F(5), t, c.F(6), c.F(7)); break;
      case MC_FLOOR: GR_3D_DrawFloor(c.F(0), c.F(1), c.F(2), c.F(3), c.F(4), c.F(5), t, c.F(6), c.F(7)); break;
      // AddCommand accepts any kind, so an unknown one can be in the list and is passed over.
      default: break;
    }
    // These kinds carry no colour of their own. 0xFC00 sets bits 10 to 15, block to floor, and the
    // vertex forms add bits 2, 4, 6 and 8.
    static constexpr uint32_t kCurrentColourKinds = 1u << MC_VERTEX | 1u << MC_VERTEX_TEXTURE |
                                                    1u << MC_VERTEX_NORMAL | 1u << MC_VERTEX_NORMAL_TEXTURE |
                                                    0xFC00u;  // the six shapes
    if (c.kind >= 0 && c.kind < MC_KIND_COUNT && (kCurrentColourKinds >> c.kind & 1)) usesCurrentColour = true;
  }
  s.recorder = outer;
  // No command depended on the current colour, so the recorder is marked as having none.
  if (!usesCurrentColour) rec->recordedColour = CGraphicsRecorder::kNoCurrentColour;
  rec->Draw(x, y, z);
}

ModelState& GR_Model_State() {
  static ModelState s;
  return s;
}

void GR_Model_Reset() { GR_Model_State().models.clear(); }

// Takes the lowest free slot before growing the table: with models 0, 1 and 2, destroying 1 makes
// the next id 1.
int32_t GR_Model_Create() {
  auto& models = GR_Model_State().models;
  for (size_t i = 0; i < models.size(); ++i) {
    if (!models[i]) {
      models[i] = std::make_unique<C3DModel>();
      return int32_t(i);
    }
  }
  if (models.size() == models.capacity()) models.reserve(models.size() + 16);
  models.push_back(std::make_unique<C3DModel>());
  return int32_t(models.size() - 1);
}

// The id is compared at 64 bits before it is narrowed to an index. The table keeps ownership, so
// the pointer is good only until the model is destroyed or the table reset.
C3DModel* GR_Model_Get(int64_t id) {
  auto& models = GR_Model_State().models;
  return id >= 0 && id < int64_t(models.size()) ? models[size_t(id)].get() : nullptr;
}

// Only the slot is emptied, so the ids of the other models do not shift.
void GR_Model_Destroy(int64_t id) {
  if (GR_Model_Get(id)) GR_Model_State().models[size_t(id)].reset();
}

void GR_Model_Clear(int64_t id) {
  if (C3DModel* m = GR_Model_Get(id)) m->Clear();
}

void GR_Model_Add(int64_t id, int32_t kind, const double values[10]) {
  if (C3DModel* m = GR_Model_Get(id)) m->AddCommand(kind, values);
}

bool GR_Model_LoadData(int64_t id, const uint8_t* data, size_t size) {
  C3DModel* m = GR_Model_Get(id);
  return m && m->Parse(data, size);
}

void GR_Model_Draw(int64_t id, float x, float y, float z, int32_t textureHandle) {
  if (C3DModel* m = GR_Model_Get(id)) m->Draw(x, y, z, textureHandle);
}
