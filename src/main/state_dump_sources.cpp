/*
 * Reads the tables of other areas to count what is alive and to write the ds lists as JSON,
 * changing nothing in them. StateDumpSources_Runner only hands out the two functions; the tables
 * are walked when the dump calls them, so the figures are those of that moment.
 */
#include "main/state_dump_sources.h"

#include <string>

#include "core/buffer.h"
#include "core/memory_manager.h"
#include "gfx/surfaces.h"
#include "lib/ds_tables.h"
#include "net/net_manager.h"
#include "world/particles.h"

namespace {

template <typename T>
int64_t LiveContainers(const DsTable<T>& table) {
  // Length covers empty slots too, so only non-null ones count: five slots with two null give 3.
  int64_t n = 0;
  for (int32_t i = 0; i < table.Length(); ++i) n += table.Slots()[i] != nullptr;
  return n;
}

// The results of exists are added up, so it must give a bool; an int result such as 4 would count
// as four.
template <typename Exists>
int64_t CountIds(int32_t count, Exists exists) {
  int64_t n = 0;
  for (int32_t i = 0; i < count; ++i) n += exists(i);
  return n;
}

// Particles alive in every system.
int64_t LiveParticles(const ParticleState& particles) {
  int64_t n = 0;
  for (const ParticleSystem& system : particles.systems)
    if (system.created) n += static_cast<int64_t>(system.particles.size());
  return n;
}

// The assignment replaces whatever out held before.
void Counters(std::vector<StateDumpCounter>* out) {
  const ParticleState& particles = Particle_State();
  const SurfaceState& surfaces = Surface_State();
  *out = {
      {"network_slots", CountIds(kNetworkSlotCount, Network_SlotUsed)},
      {"surfaces", CountIds(static_cast<int32_t>(surfaces.table.size()),
                            [&](int32_t i) { return surfaces.table[static_cast<size_t>(i)].inUse; })},
      {"ds_lists", LiveContainers(Ds_ListTable)},
      {"ds_maps", LiveContainers(Ds_MapTable)},
      {"buffers", CountIds(Buffer_TableCapacity(), [](int32_t i) { return Buffer_Get(i) != nullptr; })},
      {"particle_systems", CountIds(static_cast<int32_t>(particles.systems.size()), ParticleSystem_Exists)},
      {"particle_types", CountIds(static_cast<int32_t>(particles.types.size()), ParticleType_Exists)},
      {"particles", LiveParticles(particles)},
      {"memory_bytes", MemoryManager::BytesInUse()},
      {"memory_blocks", MemoryManager::BlockCount()},
  };
}

// Ids are keys in rising order, and ids without a list are left out. With list 0 holding a and b,
// no list 1 and an empty list 2 the text is {"0":[a,b],"2":[]}. The comma depends on first and not
// on the id, since list 0 may be missing.
std::string Lists() {
  std::string s = "{";
  bool first = true;
  for (int32_t id = 0; id < Ds_ListTable.Length(); ++id) {
    const CDS_List* list = Ds_ListTable.Get(id);
    if (!list) continue;
    s += (first ? "\"" : ",\"") + std::to_string(id) + "\":[";
    for (int32_t k = 0; k < list->Size(); ++k) s += (k ? "," : "") + StateDump_ValueJson(list->Items()[k]);
    s += "]";
    first = false;
  }
  return s + "}";
}

}  // namespace

StateDumpSources StateDumpSources_Runner() {
  StateDumpSources sources;
  sources.counters = Counters;
  sources.lists = Lists;
  return sources;
}
