// The game data's texture pages become textures: PNG pages are decoded on worker threads straight
// into staging areas, a few at a time, and sent to the device on the calling (main) thread in
// page order as each is ready. Each staging area serves page after page (a page's worth of new
// memory costs more to fill than the decoding itself) and is freed once no later page takes it;
// no copy of a page stays in memory. Other page formats go through GR_Texture_CreateFromChunk.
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
constexpr size_t kPagesInFlight = 4;

struct PageJob {
  const TexturePageImage* image = nullptr;
  StaticTextureFill fill;
  bool decoded = false;
  Thread thread;
};

uint32_t DecodePage(Thread* thread) {
  auto* job = static_cast<PageJob*>(thread->Argument());
  job->decoded = PNG_DecodeInto(job->image->data, job->image->size, job->fill.rows, job->fill.pitch,
                                job->fill.width, job->fill.height);
  return 0;
}

// Starts a PNG page's decoding; false for a page that is not one, or that cannot start (it is
// then made the plain way).
bool Start(PageJob* job) {
  int w = 0, h = 0;
  if (!PNG_Size(job->image->data, job->image->size, &w, &h) || !GR_PlatformTexture_BeginStatic(w, h, &job->fill))
    return false;
  return job->thread.Start(DecodePage, job);
}

int32_t Finish(PageJob* job, bool started) {
  const TexturePageImage& page = *job->image;
  if (!started) return GR_Texture_CreateFromChunk(page.data, page.size, 0, page.flag);
  job->thread.Join();
  if (!job->decoded) {
    // A damaged page: the plain way logs and gives the slot as it does for any bad image.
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

void GR_Texture_CreateFromChunks(const TexturePageImage* pages, int32_t count, int32_t* ids) {
  if (count <= 0) return;
  std::vector<PageJob> jobs(static_cast<size_t>(count));
  std::vector<bool> started(jobs.size(), false);
  size_t next = 0;
  for (size_t done = 0; done < jobs.size(); ++done) {
    for (; next < jobs.size() && next < done + kPagesInFlight; ++next) {
      // The staging area of the page sent kPagesInFlight pages ago.
      if (next >= kPagesInFlight) std::swap(jobs[next].fill, jobs[next - kPagesInFlight].fill);
      jobs[next].image = &pages[next];
      started[next] = Start(&jobs[next]);
    }
    ids[done] = Finish(&jobs[done], started[done]);
    // A staging area no page after this one takes is freed now, not at the end.
    if (done + kPagesInFlight >= jobs.size()) GR_PlatformTexture_CancelStatic(&jobs[done].fill);
  }
  for (PageJob& job : jobs) GR_PlatformTexture_CancelStatic(&job.fill);
}
