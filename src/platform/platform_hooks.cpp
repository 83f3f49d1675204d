/*
 * Stubs that do nothing: the three show calls report success without using their arguments.
 */
#include "platform/platform_hooks.h"

void Platform_OnViewTransform() {}
bool Platform_ShowVideo(const char* file, bool loop) { return true; }
bool Platform_ShowImage(const char* file, int delay) { return true; }
bool Platform_ShowText(const char* file, int delay) { return true; }
void VCL_Shutdown() {}
