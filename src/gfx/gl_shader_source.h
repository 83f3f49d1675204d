// The built-in shader of the OpenGL device: transforms, lighting, stage-0 colour and alpha
// operations, alpha test and fog of the fixed-function pipeline.
//
// The device compiles one program per combination of the states the shader branches on and
// prepends them as constants (see FixedFunctionKey in gl_device.cpp), so the compiler folds the
// branches away: a software rasteriser would otherwise run every branch for every vertex and pixel.
// The vertex stage reads kRhw, kLighting, kWorldIdentity (the world transform is the identity),
// kViewTranslation (and the view only moves) and kFogSource (0 none, 1 depth, 2 clip w, 3 eye z,
// 4 eye distance); the pixel stage kHasTex0, kFlat, kColourOp, kColourArg1, kColourArg2,
// kAlphaOp, kAlphaArg1, kAlphaArg2, kAlphaFunc (0 for no test, else the comparison 1..8) and
// kFogMode (0 none, 1 exp, 2 exp2, 3 linear).
#pragma once

namespace gfx::gl {

inline constexpr const char* kShaderVersion = "#version 330 core\n";

inline constexpr const char* kVertexShader = R"(
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
layout(location = 3) in vec2 aTex;
uniform mat4 uWorld;
uniform mat4 uView;
uniform mat4 uProj;
uniform vec4 uViewport;   // x, y, width, height in pixels
uniform float uFlipY;     // -1 when drawing into a target stored top row first
uniform vec4 uGlobalAmbient;
uniform vec4 uMatDiffuse;
uniform vec4 uMatAmbient;
uniform vec4 uMatEmissive;
uniform int uDiffuseFromVertex;
uniform int uAmbientFromVertex;
uniform int uEmissiveFromVertex;
uniform int uLightCount;
uniform vec4 uLightDiffuse[8];
uniform vec4 uLightAmbient[8];
uniform vec4 uLightPos[8];   // xyz, range
uniform vec4 uLightDir[8];   // xyz, type
uniform vec3 uLightAtt[8];
out vec4 vColour;
flat out vec4 vFlatColour;
out vec2 vTex;
out float vFogDist;

void main() {
  vec4 p;
  vec3 worldPos = aPos.xyz;
  vec4 eye = vec4(aPos.xyz, 1.0);
  if (kRhw) {
    float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;
    p.x = ((aPos.x + 0.5 - uViewport.x) / uViewport.z) * 2.0 - 1.0;
    p.y = 1.0 - ((aPos.y + 0.5 - uViewport.y) / uViewport.w) * 2.0;
    p.z = aPos.z;
    p.w = 1.0;
    p *= w;
  } else {
    // Products with the identity or a translation are exact sums: 2-D drawing skips them.
    vec4 wp = kWorldIdentity ? vec4(aPos.xyz, 1.0) : uWorld * vec4(aPos.xyz, 1.0);
    worldPos = wp.xyz;
    eye = kViewTranslation ? vec4(wp.xyz + uView[3].xyz, 1.0) : uView * wp;
    p = uProj * eye;
    // Pixel centres lie on integer coordinates: move everything half a pixel right and down.
    p.x += p.w / uViewport.z;
    p.y -= p.w / uViewport.w;
  }
  vec4 colour = aColour;
  if (kLighting && !kRhw) {
    vec4 md = uDiffuseFromVertex != 0 ? aColour : uMatDiffuse;
    vec4 ma = uAmbientFromVertex != 0 ? aColour : uMatAmbient;
    vec4 me = uEmissiveFromVertex != 0 ? aColour : uMatEmissive;
    vec3 n = mat3(uWorld) * aNormal;
    float nl = length(n);
    if (nl > 0.0) n /= nl;
    vec3 ambient = uGlobalAmbient.rgb;
    vec3 diffuse = vec3(0.0);
    for (int i = 0; i < uLightCount; ++i) {
      vec3 l;
      float att = 1.0;
      if (uLightDir[i].w == 3.0) {
        float dl = length(uLightDir[i].xyz);
        if (dl == 0.0) continue;  // no direction: the light reaches nothing
        l = -uLightDir[i].xyz / dl;
      } else {
        vec3 d = uLightPos[i].xyz - worldPos;
        float dist = length(d);
        if (dist > uLightPos[i].w) continue;
        l = dist > 0.0 ? d / dist : vec3(0.0);
        float den = uLightAtt[i].x + uLightAtt[i].y * dist + uLightAtt[i].z * dist * dist;
        att = den > 0.0 ? 1.0 / den : 1.0;
      }
      ambient += uLightAmbient[i].rgb * att;
      diffuse += uLightDiffuse[i].rgb * max(dot(n, l), 0.0) * att;
    }
    colour.rgb = clamp(me.rgb + ma.rgb * ambient + md.rgb * diffuse, 0.0, 1.0);
    colour.a = md.a;
  }
  vColour = colour;
  vFlatColour = colour;
  vTex = aTex;
  if (kFogSource == 1) vFogDist = p.w != 0.0 ? p.z / p.w : p.z;
  else if (kFogSource == 2) vFogDist = p.w;
  else if (kFogSource == 3) vFogDist = eye.z;
  else if (kFogSource == 4) vFogDist = length(eye.xyz);
  else vFogDist = 0.0;
  p.y *= uFlipY;
  p.z = 2.0 * p.z - p.w;  // clip depth 0..w to OpenGL's -w..w
  gl_Position = p;
}
)";

inline constexpr const char* kFragmentShader = R"(
in vec4 vColour;
flat in vec4 vFlatColour;
in vec2 vTex;
in float vFogDist;
uniform sampler2D uTex0;
uniform vec4 uTFactor;
uniform float uAlphaRef;    // 0..255
uniform vec3 uFogColour;
uniform vec3 uFogParams;    // start, end, density
layout(location = 0) out vec4 oColour;

vec4 Arg(int a, vec4 diffuse, vec4 tex) {
  int sel = a & 15;
  vec4 v = sel == 2 ? tex : (sel == 3 ? uTFactor : diffuse);
  if ((a & 16) != 0) v = vec4(1.0) - v;
  if ((a & 32) != 0) v = vec4(v.a);
  return v;
}

vec4 Op(int op, vec4 a1, vec4 a2, vec4 diffuse) {
  if (op == 2) return a1;
  if (op == 3) return a2;
  if (op == 4) return a1 * a2;
  if (op == 5) return clamp(a1 * a2 * 2.0, 0.0, 1.0);
  if (op == 6) return clamp(a1 * a2 * 4.0, 0.0, 1.0);
  if (op == 7) return clamp(a1 + a2, 0.0, 1.0);
  if (op == 10) return clamp(a1 - a2, 0.0, 1.0);
  return diffuse;
}

bool Compare(int f, float a, float r) {
  if (f == 1) return false;
  if (f == 2) return a < r;
  if (f == 3) return a == r;
  if (f == 4) return a <= r;
  if (f == 5) return a > r;
  if (f == 6) return a != r;
  if (f == 7) return a >= r;
  return true;
}

void main() {
  vec4 diffuse = kFlat ? vFlatColour : vColour;
  vec4 tex = kHasTex0 ? texture(uTex0, vTex) : vec4(1.0);
  vec4 c;
  c.rgb = Op(kColourOp, Arg(kColourArg1, diffuse, tex), Arg(kColourArg2, diffuse, tex), diffuse).rgb;
  c.a = Op(kAlphaOp, Arg(kAlphaArg1, diffuse, tex), Arg(kAlphaArg2, diffuse, tex), diffuse).a;
  if (kAlphaFunc != 0 && !Compare(kAlphaFunc, floor(c.a * 255.0 + 0.5), uAlphaRef)) discard;
  if (kFogMode != 0) {
    float f;
    float d = vFogDist;
    if (kFogMode == 3) {
      float range = uFogParams.y - uFogParams.x;
      f = range != 0.0 ? (uFogParams.y - d) / range : (d < uFogParams.y ? 1.0 : 0.0);
    } else if (kFogMode == 1) {
      f = exp(-d * uFogParams.z);
    } else {
      f = exp(-(d * uFogParams.z) * (d * uFogParams.z));
    }
    f = clamp(f, 0.0, 1.0);
    c.rgb = mix(uFogColour, c.rgb, f);
  }
  oColour = c;
}
)";

}  // namespace gfx::gl
