// The vertex-format built-ins (registered after the shaders) and the vertex-buffer built-ins
// (registered after the buffer family).
#pragma once

void InitVertexFormatFunctions();
void InitVertexBufferFunctions();
// Binds the element writers, vertex_submit and vertex_freeze to their validating forms (true) or
// their fast forms (false, release mode).
void VertexBuilder_SetChecked(bool checked);
