// The buffer built-in family (buffer_create ... buffer_set_surface).
#pragma once

// Registers the family in its fixed order (its function ids follow from it) and connects buffer
// files to the file sandbox (save area for writes; save area, then game folder for reads).
void InitBufferFunctions();
