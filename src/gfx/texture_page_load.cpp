// The game data's texture pages become textures: PNG pages are decoded on worker threads straight
// into staging areas, a few at a time, and sent to the device on the calling (main) thread in
// page order as each is ready. Decoding may begin before the device opens (GR_Texture_StartChunks
// while the window and its device are made); the pages are then taken over when they are asked
// for. Each staging area serves page after page (a page's worth of new memory costs more to fill
// than the decoding itself) and is freed as soon as no later page takes it; no copy of a page
// stays in memory. Other page formats go through GR_Texture_CreateFromChunk.
#include <algorithm>
#include <vector>

#include "core/threads.h"
#include "gfx/image_decode.h"
#include "gfx/platform_texture.h"
#include "gfx/texture_table.h"

namespace {

// Pages decoding at once: each holds a whole page in memory until it is sent. Four decode the
// game's four pages together: in paired runs on a quiet 8-core machine its start-up fell from
// 0.89-1.09 s (two at once) to 0.76-0.79 s; the peak of resident memory stayed about 427 MB in
// most runs, and rose to about 441 MB in some, when the staging areas outlive the first textures.
// Begun before the window opens, they took the pages' part of the start from about 0.43 s to
// 0.14 s in paired runs on a loaded machine, for about as much memory.
constexpr size_t kPagesInFlight = 4;

struct PageJob {
  TexturePageImage image;
  StaticTextureFill fill;
  bool started = false;
  bool decoded = false;
  Thread thread;

  ~PageJob() {
    if (started) thread.Join();
    GR_PlatformTexture_CancelStatic(&fill);
  }
};

// The pages of one TXTR chunk, in page order; `next` is the first one not yet started.
struct PageBatch {
  std::vector<PageJob> jobs;
  size_t next = 0;
};

// The batch begun before the device opened, waiting to be taken over.
PageBatch& Pending() {
  static PageBatch batch;
  return batch;
}

uint32_t DecodePage(Thread* thread) {
  auto* job = static_cast<PageJob*>(thread->Argument());
  job->decoded = PNG_DecodeInto(job->image.data, job->image.size, job->fill.rows, job->fill.pitch,
                                job->fill.width, job->fill.height);
  return 0;
}

// Starts a PNG page's decoding; false for a page that is not one, or that cannot start (it is
// then made the plain way).
bool Start(PageJob* job) {
  int w = 0, h = 0;
  if (!PNG_Size(job->image.data, job->image.size, &w, &h) || !GR_PlatformTexture_BeginStatic(w, h, &job->fill))
    return false;
  return job->thread.Start(DecodePage, job);
}

// Starts the pages before `limit`, each in the staging area of the page kPagesInFlight before it
// (sent by now).
void StartBefore(PageBatch* batch, size_t limit) {
  for (; batch->next < batch->jobs.size() && batch->next < limit; ++batch->next) {
    PageJob& job = batch->jobs[batch->next];
    if (batch->next >= kPagesInFlight) std::swap(job.fill, batch->jobs[batch->next - kPagesInFlight].fill);
    job.started = Start(&job);
  }
}

void Begin(PageBatch* batch, const TexturePageImage* pages, int32_t count) {
  batch->jobs = std::vector<PageJob>(static_cast<size_t>(count));
  for (size_t i = 0; i < batch->jobs.size(); ++i) batch->jobs[i].image = pages[i];
  batch->next = 0;
  StartBefore(batch, kPagesInFlight);
}

bool SamePages(const PageBatch& batch, const TexturePageImage* pages, int32_t count) {
  if (batch.jobs.size() != static_cast<size_t>(count)) return false;
  for (size_t i = 0; i < batch.jobs.size(); ++i) {
    const TexturePageImage& a = batch.jobs[i].image;
    if (a.data != pages[i].data || a.size != pages[i].size || a.flag != pages[i].flag) return false;
  }
  return true;
}

int32_t Finish(PageJob* job) {
  const TexturePageImage& page = job->image;
  if (!job->started) return GR_Texture_CreateFromChunk(page.data, page.size, 0, page.flag);
  // The device texture is made while the page may still be decoding.
  GR_PlatformTexture_PrepareStatic(&job->fill);
  job->thread.Join();
  job->started = false;
  if (!job->decoded) {
    // A damaged page: the plain way logs and gives the slot as it does for any bad image.
    SafeRelease(job->fill.texture);
    return GR_Texture_CreateFromChunk(page.data, page.size, 0, page.flag);
  }
  const int w = job->fill.width, h = job->fill.height;
  PlatformTexture* t = GR_PlatformTexture_EndStatic(&job->fill);
  const int id = GR_Texture_AllocSlot();
  TextureEntry* e = Texture_State().entries[size_t(id)].get();
  e->texture = t;
  e->width = int16_t(w);
  e->height = int16_t(h);
  if (t != nullptr) {
    e->reciprocalWidth = 1.0f / float(t->Width());
    e->reciprocalHeight = 1.0f / float(t->Height());
  }
  return id;
}

}  // namespace

void GR_Texture_StartChunks(const TexturePageImage* pages, int32_t count) {
  PageBatch& batch = Pending();
  batch = PageBatch();
  if (count > 0) Begin(&batch, pages, count);
}

void GR_Texture_CreateFromChunks(const TexturePageImage* pages, int32_t count, int32_t* ids) {
  PageBatch& batch = Pending();
  if (count <= 0) {
    batch = PageBatch();
    return;
  }
  if (!SamePages(batch, pages, count)) {
    batch = PageBatch();
    Begin(&batch, pages, count);
  }
  const size_t n = batch.jobs.size();
  for (size_t done = 0; done < n; ++done) {
    StartBefore(&batch, done + kPagesInFlight);
    ids[done] = Finish(&batch.jobs[done]);
    // A staging area no page after this one takes is freed now, not at the end.
    if (done + kPagesInFlight >= n) GR_PlatformTexture_CancelStatic(&batch.jobs[done].fill);
  }
  batch = PageBatch();
}
