// Under the display's OpenGL (llvmpipe on the test machines): the most 8-pixel particles the
// engine updates and draws within one 60 Hz frame (16.7 ms), beside a bare OpenGL 3.3 program
// that moves and draws the same number of textured quads. Prints both counts and their ratio.
// Target: the engine reaches at least 0.8 times the bare program's count.
//
// A frame is the whole frame on both sides: move, clear, draw, show (the engine's includes copying
// its screen texture to the window). Both sides share one window of one size, one texture, point
// sampling, the same blending and no vertical sync, and their frames are timed in turns, so a
// change of load on a shared machine falls on both alike.
//
// With LP_NUM_THREADS=0 llvmpipe draws on the calling thread, and frames are timed by that
// thread's processor time: the work of each side, unaffected by waiting for a processor on a
// busy machine.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "bench/gl_frame_clock.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "gfx/matrices.h"
#include "gfx/particle_shapes.h"
#include "gfx/render_state_cache.h"
#include "gfx/vertex_batcher.h"
#include "platform/gl_context.h"
#include "world/particles.h"

namespace {

using bench::Median;
using bench::NowMs;
using bench::TimeByThreadClock;

constexpr int kWidth = 640, kHeight = 480;
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr float kPi = 3.1415927f;
constexpr int kTimedFrames = 7;

// Where particle i starts and where it heads: the same for both sides.
float StartX(int i) { return static_cast<float>((i * 37) % kWidth); }
float StartY(int i) { return static_cast<float>((i * 53) % kHeight); }
float Heading(int i) { return static_cast<float>((i * 71) % 360); }

// One side of the comparison: made ready for a number of particles, then run frame by frame.
struct Side {
  std::function<void(int)> prepare;
  std::function<void()> frame;
};

double TimeFrame(const Side& side) {
  const double start = NowMs();
  side.frame();
  glFinish();
  return NowMs() - start;
}

// The median frame of each side, each with its own count, frames taken in turns.
void MedianFramesInTurns(const Side& a, int countA, const Side& b, int countB, double* msA, double* msB) {
  a.prepare(countA);
  b.prepare(countB);
  a.frame();  // warm up: buffers grow, textures upload, programs build
  b.frame();
  glFinish();
  std::vector<double> ta, tb;
  for (int k = 0; k < kTimedFrames; ++k) {
    ta.push_back(TimeFrame(a));
    tb.push_back(TimeFrame(b));
  }
  *msA = Median(ta);
  *msB = Median(tb);
}

// For each side the largest count whose frame fits in 16.7 ms: doubling, then halving the gap;
// the two searches step together.
void MostWithinAFrame(const Side& a, const Side& b, int* mostA, int* mostB) {
  int low[2] = {0, 0}, high[2] = {500, 500};
  bool growing[2] = {true, true};
  auto done = [&](int i) { return !growing[i] && high[i] - low[i] <= std::max(50, low[i] / 32); };
  while (!done(0) || !done(1)) {
    int n[2];
    for (int i = 0; i < 2; ++i) n[i] = growing[i] ? high[i] : (low[i] + high[i]) / 2;
    double ms[2];
    MedianFramesInTurns(a, n[0], b, n[1], &ms[0], &ms[1]);
    for (int i = 0; i < 2; ++i) {
      if (done(i)) continue;
      const bool fits = ms[i] <= kFrameMs;
      if (growing[i]) {
        if (fits && high[i] < (1 << 22)) low[i] = high[i], high[i] *= 2;
        else growing[i] = false;
      } else {
        (fits ? low[i] : high[i]) = n[i];
      }
    }
  }
  *mostA = low[0];
  *mostB = low[1];
}

// ---- the engine: a particle system of 8-pixel shape particles, updated and drawn each frame ----

struct Engine {
  int32_t ps = -1;

  void Prepare(int count) {
    Particle_FreeAll();
    Particle_CreateShapeTextures();
    ps = ParticleSystem_Create();
    const int32_t type = ParticleType_Create();
    ParticleType_Shape(type, 0);
    ParticleType_Size(type, 0.125f, 0.125f, 0, 0);  // half extent 32 x 0.125 = 4 pixels
    ParticleType_Life(type, 1000000000, 1000000000);
    ParticleType_Speed(type, 1, 1, 0, 0);
    for (int i = 0; i < count; ++i) {
      ParticleType_Direction(type, Heading(i), Heading(i), 0, 0);
      ParticleSystem_CreateParticles(ps, StartX(i), StartY(i), type, 1);
    }
  }
  void Frame() {
    ParticleSystem_Update(ps);
    GR_D3D_StartFrame();
    Graphics::Clear(0x000000, 1.0f, 0, 7);
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
    ParticleSystem_Draw(ps);
    GR_D3D_EndScene();
    GR_D3D_Present();
  }
};

// ---- the bare program: one shader, one buffer, the quads rebuilt on the processor each frame ----

constexpr char kVertexShader[] = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
out vec2 v_uv;
out vec4 v_colour;
void main() {
  gl_Position = vec4(position.x / 320.0 - 1.0, 1.0 - position.y / 240.0, 0.0, 1.0);
  v_uv = uv;
  v_colour = colour;
})";
constexpr char kFragmentShader[] = R"(#version 330 core
in vec2 v_uv;
in vec4 v_colour;
uniform sampler2D image;
out vec4 colour;
void main() { colour = texture(image, v_uv) * v_colour; })";

struct Vertex {
  float x, y, u, v;
  uint32_t colour;
};

struct BareParticle {
  float x, y, direction, speed;
};

struct BareGl {
  GLuint program = 0, vao = 0, vbo = 0, texture = 0;
  GLint engineSampler = 0;  // the engine's sampler on unit 0, put back after each frame
  std::vector<Vertex> vertices;
  std::vector<BareParticle> particles;

  GLuint Compile(GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
  }
  void Open() {
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader), fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(8));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    std::vector<uint32_t> image(kParticleShapeSize * kParticleShapeSize);
    GR_ParticleShapeImage(0, image.data());
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kParticleShapeSize, kParticleShapeSize, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 image.data());
    // Point sampling, as the engine's default (no interpolation) has it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_SAMPLER_BINDING, &engineSampler);
  }
  void Close() {
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
  }
  void Prepare(int count) {
    particles.clear();
    for (int i = 0; i < count; ++i) particles.push_back({StartX(i), StartY(i), Heading(i), 1});
    vertices.resize(size_t(count) * 6);
  }
  void Frame() {
    Vertex* v = vertices.data();
    for (BareParticle& p : particles) {
      p.x += std::cos(p.direction * kPi / 180) * p.speed;
      p.y -= std::sin(p.direction * kPi / 180) * p.speed;
      const float l = p.x - 4, t = p.y - 4, r = p.x + 4, b = p.y + 4;
      *v++ = {l, t, 0, 0, 0xFFFFFFFFu};
      *v++ = {r, t, 1, 0, 0xFFFFFFFFu};
      *v++ = {r, b, 1, 1, 0xFFFFFFFFu};
      *v++ = {r, b, 1, 1, 0xFFFFFFFFu};
      *v++ = {l, b, 0, 1, 0xFFFFFFFFu};
      *v++ = {l, t, 0, 0, 0xFFFFFFFFu};
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program);
    glBindVertexArray(vao);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, 0);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
    platform::GL_SwapBuffers();
    glBindSampler(0, GLuint(engineSampler));
  }
};

}  // namespace

int main() {
  if (!GR_Startup_OpenWindow(kWidth, kHeight, 0, "Quorvex particles")) {
    std::printf("particles under OpenGL: no display, skipped\n");
    return 0;
  }
  platform::GL_SetSwapInterval(0);
  Engine engine;
  BareGl bare;
  bare.Open();
  const Side engineSide{[&](int n) { engine.Prepare(n); }, [&] { engine.Frame(); }};
  const Side bareSide{[&](int n) { bare.Prepare(n); }, [&] { bare.Frame(); }};
  double engineEmpty = 0, bareEmpty = 0;
  MedianFramesInTurns(engineSide, 0, bareSide, 0, &engineEmpty, &bareEmpty);
  int ours = 0, peer = 0;
  MostWithinAFrame(engineSide, bareSide, &ours, &peer);
  double oursMs = 0, peerMs = 0;
  MedianFramesInTurns(engineSide, peer, bareSide, peer, &oursMs, &peerMs);
  Particle_FreeAll();
  GR_D3D_Flush();
  bare.Close();
  // The frame less its empty frame, per particle: the particle work alone, without the engine's
  // fixed cost of showing its screen texture.
  const double oursUs = peer > 0 ? (oursMs - engineEmpty) * 1000 / peer : 0;
  const double peerUs = peer > 0 ? (peerMs - bareEmpty) * 1000 / peer : 0;
  std::printf("\n8-pixel particles moved and drawn in 16.7 ms (%s) under %s: engine %d, bare OpenGL 3.3 %d, "
              "ratio %.2f (target at least 0.8)\nempty frames %.2f ms and %.2f ms; %d particles take %.2f ms "
              "and %.2f ms, %.2f us and %.2f us a particle beyond the empty frame (ratio %.2f)\n",
              TimeByThreadClock() ? "processor time of the drawing thread" : "wall-clock time",
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)), ours, peer,
              peer > 0 ? double(ours) / peer : 0.0, engineEmpty, bareEmpty, peer, oursMs, peerMs, oursUs, peerUs,
              oursUs > 0 ? peerUs / oursUs : 0.0);
  GR_Startup_Close();
  return 0;
}
