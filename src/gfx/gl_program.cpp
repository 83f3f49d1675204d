// Programs of the OpenGL device: building a vertex and fragment pair, the table of its active
// uniforms, and writing values to them in registers of four.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gfx/gl_device_internal.h"
#include "platform/gl_context.h"

namespace gfx::gl {
namespace {

// Every program's vertex stage ends with the device's own conventions, as the fixed-function
// shader applies them: pixel centres on integer coordinates (half a pixel right and down),
// y flipped on targets stored top row first, clip depth 0..w to OpenGL's -w..w.
constexpr const char* kMainRename = "#define main qv_program_main\n";
// The raw string opens with a line break, so "#undef main" starts its own line even when the
// source before it has none at its end. The offsets are scaled by w because the division by w
// comes later: on a viewport 640 wide, an x offset of 1/640 moves the result by half a pixel. The
// y offset goes in before the flip, so it means the same on both kinds of target. Depth 0 becomes
// -w and depth w stays w.
constexpr const char* kConventionEpilogue = R"(
#undef main
uniform vec3 qv_DeviceConvention;
void main() {
  qv_program_main();
  gl_Position.x += gl_Position.w * qv_DeviceConvention.x;
  gl_Position.y = (gl_Position.y - gl_Position.w * qv_DeviceConvention.y) * qv_DeviceConvention.z;
  gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;
}
)";
// Must match the name spelt in the epilogue: BuildGlProgram looks its location up by it, and
// ListUniforms hides it from callers by it.
constexpr const char* kConventionUniform = "qv_DeviceConvention";

// The vertex source with the program's main renamed and the device's main appended. The rename
// goes right after the version line; a "#line" keeps the compiler's line numbers those of the
// source as written.
std::string WrapVertexSource(const std::string& source) {
  size_t insertAt = 0;
  int line = 1;
  size_t pos = 0;
  while (pos < source.size()) {
    size_t end = source.find('\n', pos);
    size_t lineEnd = end == std::string::npos ? source.size() : end;
    size_t first = source.find_first_not_of(" \t\r", pos);
    // On a blank line the first character found is the line's own newline or lies on a later line,
    // so the test against lineEnd keeps a match from being credited to the wrong line.
    if (first != std::string::npos && first < lineEnd && source.compare(first, 8, "#version") == 0) {
      insertAt = end == std::string::npos ? source.size() : end + 1;
      ++line;
      break;
    }
    if (end == std::string::npos) break;
    pos = end + 1;
    ++line;
  }
  // With no version line the scan has counted the whole source, yet all of it follows the
  // insertion, so numbering restarts at 1.
  if (insertAt == 0) line = 1;
  std::string head = source.substr(0, insertAt);
  // A version line that ends the source without a newline would otherwise run into the define.
  if (!head.empty() && head.back() != '\n') head += '\n';
  // Before GLSL 3.30 "#line n" numbers the following line n + 1.
  int lineNumber = line;
  int version = 0;
  size_t v = head.find("#version");
  if (v != std::string::npos) version = std::atoi(head.c_str() + v + 8);
  if (version < 330) --lineNumber;
  return head + kMainRename + "#line " + std::to_string(lineNumber) + "\n" + source.substr(insertAt) +
         kConventionEpilogue;
}

std::string InfoLog(GLuint object, bool program) {
  GLint length = 0;
  if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  // GL counts the terminating zero in the length, so 1 also means an empty log.
  if (length <= 1) return std::string();
  std::string text(size_t(length), '\0');
  GLsizei written = 0;
  if (program) glGetProgramInfoLog(object, length, &written, text.data());
  else glGetShaderInfoLog(object, length, &written, text.data());
  // `written` leaves out the terminator, so this cuts the string to the text itself.
  text.resize(size_t(std::max(written, 0)));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

// Returns the shader name even when compiling fails, so the caller must delete it in both cases.
// The log is filled on success too, since drivers may put warnings there.
GLuint CompileStage(GLenum kind, const std::string& source, std::string* log, bool* ok) {
  GLuint s = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint status = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &status);
  *log = InfoLog(s, false);
  *ok = status != 0;
  return s;
}

// `columns` is the number of registers one element takes, `components` how many of each register's
// four values are used. A GL_FLOAT_MAT4x3 takes 4 registers and uses 3 values of each.
struct TypeInfo {
  GLenum type;
  UniformBase base;
  uint8_t components, columns;
};

constexpr TypeInfo kTypes[] = {
    {GL_FLOAT, UniformBase::Float, 1, 1},        {GL_FLOAT_VEC2, UniformBase::Float, 2, 1},
    {GL_FLOAT_VEC3, UniformBase::Float, 3, 1},   {GL_FLOAT_VEC4, UniformBase::Float, 4, 1},
    {GL_INT, UniformBase::Int, 1, 1},            {GL_INT_VEC2, UniformBase::Int, 2, 1},
    {GL_INT_VEC3, UniformBase::Int, 3, 1},       {GL_INT_VEC4, UniformBase::Int, 4, 1},
    {GL_UNSIGNED_INT, UniformBase::UInt, 1, 1},  {GL_UNSIGNED_INT_VEC2, UniformBase::UInt, 2, 1},
    {GL_UNSIGNED_INT_VEC3, UniformBase::UInt, 3, 1}, {GL_UNSIGNED_INT_VEC4, UniformBase::UInt, 4, 1},
    {GL_BOOL, UniformBase::Bool, 1, 1},          {GL_BOOL_VEC2, UniformBase::Bool, 2, 1},
    {GL_BOOL_VEC3, UniformBase::Bool, 3, 1},     {GL_BOOL_VEC4, UniformBase::Bool, 4, 1},
    // matCxR: C columns (registers) of R values.
    {GL_FLOAT_MAT2, UniformBase::Float, 2, 2},   {GL_FLOAT_MAT3, UniformBase::Float, 3, 3},
    {GL_FLOAT_MAT4, UniformBase::Float, 4, 4},   {GL_FLOAT_MAT2x3, UniformBase::Float, 3, 2},
    {GL_FLOAT_MAT2x4, UniformBase::Float, 4, 2}, {GL_FLOAT_MAT3x2, UniformBase::Float, 2, 3},
    {GL_FLOAT_MAT3x4, UniformBase::Float, 4, 3}, {GL_FLOAT_MAT4x2, UniformBase::Float, 2, 4},
    {GL_FLOAT_MAT4x3, UniformBase::Float, 3, 4},
};

// Every other uniform type of OpenGL 3.3 is a sampler.
TypeInfo LookupType(GLenum type) {
  for (const TypeInfo& t : kTypes)
    if (t.type == type) return t;
  return {type, UniformBase::Sampler, 1, 1};
}

// The active uniforms with their locations; uniform-block members (no location), built-in
// ones and the device's own are left out. Samplers get their texture stages.
void ListUniforms(GlProgram* p, const char* baseSampler) {
  GLint count = 0, maxLength = 0;
  glGetProgramiv(p->name, GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(p->name, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
  std::vector<char> buffer(size_t(std::max(maxLength, 1)) + 1);
  for (GLint i = 0; i < count; ++i) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(p->name, GLuint(i), GLsizei(buffer.size()), &length, &size, &type, buffer.data());
    std::string name(buffer.data(), size_t(std::max(length, 0)));
    // GL reports an array as "name[0]" with its length in `size`. The suffix is dropped so callers
    // find it under its plain name, and the location of that name is that of element 0.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0) name.resize(name.size() - 3);
    if (name.compare(0, 3, "gl_") == 0 || name == kConventionUniform) continue;
    GLint location = glGetUniformLocation(p->name, name.c_str());
    if (location < 0) continue;
    TypeInfo t = LookupType(type);
    ProgramUniform u;
    u.name = std::move(name);
    u.location = location;
    u.elements = std::max(size, 1);
    u.base = t.base;
    u.components = t.components;
    u.columns = t.columns;
    p->uniforms.push_back(std::move(u));
  }
  // Texture stages: the base sampler takes stage 0, the others the next free ones in order.
  glUseProgram(p->name);
  int next = 0;
  for (ProgramUniform& u : p->uniforms)
    if (u.base == UniformBase::Sampler && baseSampler && u.name == baseSampler) {
      // Done in a pass of its own, so stage 0 is taken before the others are numbered, wherever
      // the base sampler stands in the list.
      u.unit = 0;
      glUniform1i(u.location, 0);
      next = 1;
    }
  for (ProgramUniform& u : p->uniforms) {
    if (u.base != UniformBase::Sampler || u.unit >= 0) continue;
    // Skipping instead of stopping lets a later, smaller sampler still fit: with 6 stages used, an
    // array of 3 is passed over but a single sampler after it gets stage 6.
    if (next + u.elements > kStageCount) continue;  // no stages left: the sampler reads stage 0
    u.unit = next;
    // An array takes consecutive stages and `unit` keeps the first: two elements starting at stage
    // 1 get 1 and 2, and the next sampler gets 3.
    std::vector<GLint> units(size_t(u.elements));
    for (GLint& unit : units) unit = next++;
    glUniform1iv(u.location, GLsizei(units.size()), units.data());
  }
}

}  // namespace

GlProgram::~GlProgram() {
  if (name && platform::GL_HasContext()) glDeleteProgram(name);
}

// On failure returns null with `failed` naming the step, and the GL objects made so far are given
// up on each path. The logs are also filled when the build succeeds.
GlProgram* BuildGlProgram(const ProgramDesc& desc, ProgramBuildLog* log) {
  ProgramBuildLog local;
  if (!log) log = &local;
  *log = ProgramBuildLog();
  // A null source of either kind is reported as a failure of the vertex step, before any GL object
  // exists.
  if (!desc.vertexSource || !desc.fragmentSource) {
    log->failed = ProgramBuildLog::Vertex;
    return nullptr;
  }
  bool ok = false;
  GLuint vs = CompileStage(GL_VERTEX_SHADER, WrapVertexSource(desc.vertexSource), &log->vertex, &ok);
  if (!ok) {
    glDeleteShader(vs);
    log->failed = ProgramBuildLog::Vertex;
    return nullptr;
  }
  GLuint fs = CompileStage(GL_FRAGMENT_SHADER, desc.fragmentSource, &log->fragment, &ok);
  if (!ok) {
    glDeleteShader(vs);
    glDeleteShader(fs);
    log->failed = ProgramBuildLog::Fragment;
    return nullptr;
  }
  auto* p = new GlProgram();
  p->name = glCreateProgram();
  glAttachShader(p->name, vs);
  glAttachShader(p->name, fs);
  // Bound locations take effect only at linking, so this must come before glLinkProgram.
  // Attributes without a name are left to the linker.
  for (uint32_t a = 0; a < ATTRIB_COUNT; ++a)
    if (desc.attributes[a] && *desc.attributes[a]) glBindAttribLocation(p->name, a, desc.attributes[a]);
  glLinkProgram(p->name);
  // GL keeps an attached shader until its program is deleted, so dropping both names here serves
  // the linked and the failed case alike.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = 0;
  glGetProgramiv(p->name, GL_LINK_STATUS, &linked);
  log->link = InfoLog(p->name, true);
  if (!linked) {
    log->failed = ProgramBuildLog::Link;
    p->Release();
    return nullptr;
  }
  p->convention = glGetUniformLocation(p->name, kConventionUniform);
  ListUniforms(p, desc.baseSampler);
  return p;
}

// Surplus registers are ignored: 10 registers for an array of three mat4 write two whole matrices
// and leave out the last 2. `iv` must be valid when `f` is null.
bool WriteGlUniform(GlProgram* p, uint32_t index, const float* f, const int32_t* iv, uint32_t registers) {
  if (!p || index >= p->uniforms.size() || registers == 0) return false;
  const ProgramUniform& u = p->uniforms[index];
  const uint32_t columns = u.columns, comps = u.components;
  uint32_t count = std::min<uint32_t>(registers / columns, uint32_t(u.elements));
  // Fewer registers than one matrix: the columns not written keep their values.
  const bool partial = count == 0;
  if (partial) count = 1;
  const size_t n = size_t(count) * columns * comps;
  // Registers lie four values apart whatever the uniform's type, so a vec3 reads values 0 to 2 and
  // skips the fourth. A double holds each float and 32-bit int exactly.
  auto value = [&](uint32_t reg, uint32_t k) -> double { return f ? double(f[reg * 4 + k]) : double(iv[reg * 4 + k]); };
  // The glUniform calls below act on the bound program, not on a named one.
  glUseProgram(p->name);
  if (u.base == UniformBase::Float) {
    std::vector<float> data(n);
    // GL can only write a matrix whole, so its current values are read back first. Three registers
    // for a mat4 replace the first 12 of 16 floats, and the last column goes back unchanged.
    if (partial) glGetUniformfv(p->name, u.location, data.data());
    for (uint32_t reg = 0; reg < count * columns && reg < registers; ++reg)
      for (uint32_t k = 0; k < comps; ++k) data[size_t(reg) * comps + k] = float(value(reg, k));
    const GLint loc = u.location;
    const GLsizei c = GLsizei(count);
    const float* d = data.data();
    // The key is columns, then values per column: 43 is a mat4x3. GL_FALSE means column order, so
    // each register becomes one column.
    switch (columns * 10 + comps) {
      case 11: glUniform1fv(loc, c, d); break;
      case 12: glUniform2fv(loc, c, d); break;
      case 13: glUniform3fv(loc, c, d); break;
      case 14: glUniform4fv(loc, c, d); break;
      case 22: glUniformMatrix2fv(loc, c, GL_FALSE, d); break;
      case 33: glUniformMatrix3fv(loc, c, GL_FALSE, d); break;
      case 44: glUniformMatrix4fv(loc, c, GL_FALSE, d); break;
      case 23: glUniformMatrix2x3fv(loc, c, GL_FALSE, d); break;
      case 24: glUniformMatrix2x4fv(loc, c, GL_FALSE, d); break;
      case 32: glUniformMatrix3x2fv(loc, c, GL_FALSE, d); break;
      case 34: glUniformMatrix3x4fv(loc, c, GL_FALSE, d); break;
      case 42: glUniformMatrix4x2fv(loc, c, GL_FALSE, d); break;
      case 43: glUniformMatrix4x3fv(loc, c, GL_FALSE, d); break;
      default: return false;
    }
    return true;
  }
  // Only float types have several columns, so a partial write cannot reach this point and i maps
  // straight to a register: for an ivec3, i = 4 is value 1 of register 1.
  std::vector<GLint> ints(n);
  for (size_t i = 0; i < n; ++i) {
    double v = value(uint32_t(i / comps), uint32_t(i % comps));
    // Converting NaN to an integer is undefined, and clamp would let it through.
    if (std::isnan(v)) v = 0.0;
    // Bool is tested before any rounding, so 0.5 counts as true, while an int drops the fraction:
    // 2.9 gives 2. The clamp keeps the cast in range, so 3e9 becomes 2147483647.
    ints[i] = u.base == UniformBase::Bool ? GLint(v != 0.0) : GLint(std::clamp(v, -2147483648.0, 2147483647.0));
  }
  const GLsizei c = GLsizei(count);
  if (u.base == UniformBase::UInt) {
    // The conversion from signed wraps, so an int register keeps its 32 bits: -1 arrives as
    // 4294967295.
    std::vector<GLuint> uints(ints.begin(), ints.end());
    switch (comps) {
      case 1: glUniform1uiv(u.location, c, uints.data()); break;
      case 2: glUniform2uiv(u.location, c, uints.data()); break;
      case 3: glUniform3uiv(u.location, c, uints.data()); break;
      default: glUniform4uiv(u.location, c, uints.data()); break;
    }
    return true;
  }
  // Int, bool and sampler uniforms all end here; GL takes bools through the integer calls, and
  // samplers only through the one-value form, where the value is a texture stage.
  switch (comps) {
    case 1: glUniform1iv(u.location, c, ints.data()); break;
    case 2: glUniform2iv(u.location, c, ints.data()); break;
    case 3: glUniform3iv(u.location, c, ints.data()); break;
    default: glUniform4iv(u.location, c, ints.data()); break;
  }
  return true;
}

}  // namespace gfx::gl
