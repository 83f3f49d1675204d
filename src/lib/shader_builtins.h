// The shader built-ins (selection, uniforms, support query) and the texture-stage built-ins.
#pragma once

void InitShaderFunctions();
