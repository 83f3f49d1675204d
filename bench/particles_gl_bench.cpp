// Under the display's OpenGL (llvmpipe on the test machines): the most 8-pixel particles the
// engine updates and draws within one 60 Hz frame (16.7 ms), beside a bare OpenGL 3.3 program
// that moves and draws the same number of textured quads. Prints both counts and their ratio.
// Target: the engine reaches at least 0.8 times the bare program's count.
// Run it alone on the machine: frame times under other load say little.
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "gfx/graphics_device.h"
#include "gfx/graphics_startup.h"
#include "gfx/matrices.h"
#include "gfx/particle_shapes.h"
#include "gfx/render_state_cache.h"
#include "gfx/vertex_batcher.h"
#include "platform/gl_context.h"
#include "world/particles.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr float kPi = 3.1415927f;

// Where particle i starts and where it heads: the same for both sides.
float StartX(int i) { return static_cast<float>((i * 37) % kWidth); }
float StartY(int i) { return static_cast<float>((i * 53) % kHeight); }
float Heading(int i) { return static_cast<float>((i * 71) % 360); }

// The median of a few frames, each finished on the device before its time is taken.
double MedianFrameMs(const std::function<void()>& frame) {
  frame();  // warm up: buffers grow, textures upload
  std::vector<double> times;
  for (int k = 0; k < 7; ++k) {
    const auto start = std::chrono::steady_clock::now();
    frame();
    glFinish();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The largest count whose frame fits in 16.7 ms: doubling, then halving the gap.
int MostWithinAFrame(const std::function<double(int)>& frameMs) {
  int low = 0, high = 500;
  while (frameMs(high) <= kFrameMs && high < (1 << 22)) low = high, high *= 2;
  while (high - low > std::max(50, low / 32)) {
    const int mid = (low + high) / 2;
    (frameMs(mid) <= kFrameMs ? low : high) = mid;
  }
  return low;
}

// ---- the engine: a particle system of 8-pixel shape particles, updated and drawn each frame ----

double EngineFrameMs(int count) {
  Particle_FreeAll();
  Particle_CreateShapeTextures();
  const int32_t ps = ParticleSystem_Create();
  const int32_t type = ParticleType_Create();
  ParticleType_Shape(type, 0);
  ParticleType_Size(type, 0.125f, 0.125f, 0, 0);  // half extent 32 x 0.125 = 4 pixels
  ParticleType_Life(type, 1000000000, 1000000000);
  ParticleType_Speed(type, 1, 1, 0, 0);
  for (int i = 0; i < count; ++i) {
    ParticleType_Direction(type, Heading(i), Heading(i), 0, 0);
    ParticleSystem_CreateParticles(ps, StartX(i), StartY(i), type, 1);
  }
  const double ms = MedianFrameMs([&] {
    ParticleSystem_Update(ps);
    GR_D3D_StartFrame();
    Graphics::Clear(0x000000, 1.0f, 0, 7);
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GR_D3D_SetView(0, 0, kWidth, kHeight, 0);
    ParticleSystem_Draw(ps);
    GR_D3D_EndScene();
    GR_D3D_Present();
  });
  Particle_FreeAll();
  return ms;
}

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
  std::vector<Vertex> vertices;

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
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  void Close() {
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
  }
  double FrameMs(int count) {
    std::vector<BareParticle> ps;
    for (int i = 0; i < count; ++i) ps.push_back({StartX(i), StartY(i), Heading(i), 1});
    vertices.resize(size_t(count) * 6);
    return MedianFrameMs([&] {
      Vertex* v = vertices.data();
      for (BareParticle& p : ps) {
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
      glViewport(0, 0, kWidth, kHeight);
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_CULL_FACE);
      glDisable(GL_SCISSOR_TEST);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glUseProgram(program);
      glBindVertexArray(vao);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, texture);
      glBindBuffer(GL_ARRAY_BUFFER, vbo);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STREAM_DRAW);
      glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
      platform::GL_SwapBuffers();
    });
  }
};

}  // namespace

int main() {
  if (!GR_Startup_OpenWindow(kWidth, kHeight, 0, "Quorvex particles")) {
    std::printf("particles under OpenGL: no display, skipped\n");
    return 0;
  }
  platform::GL_SetSwapInterval(0);
  // Each side's empty frame (the engine's includes showing its screen texture) is taken off, so
  // the counts compare the particle work alone; both empty frames are printed beside them.
  const double engineEmpty = EngineFrameMs(0);
  const int engine = MostWithinAFrame([&](int n) { return EngineFrameMs(n) - engineEmpty; });
  GR_D3D_Flush();
  BareGl bare;
  bare.Open();
  const double bareEmpty = bare.FrameMs(0);
  const int peer = MostWithinAFrame([&](int n) { return bare.FrameMs(n) - bareEmpty; });
  bare.Close();
  std::printf("\n8-pixel particles moved and drawn in 16.7 ms under %s: engine %d, bare OpenGL 3.3 %d, "
              "ratio %.2f (target at least 0.8); empty frames %.2f ms and %.2f ms\n",
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)), engine, peer,
              peer > 0 ? double(engine) / peer : 0.0, engineEmpty, bareEmpty);
  GR_Startup_Close();
  return 0;
}
