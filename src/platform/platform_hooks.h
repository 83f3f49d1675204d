// Hooks that other platforms fill and this one leaves empty.
#pragma once

// After the view matrix is set and after a clear.
void Platform_OnViewTransform();
// Splash and show back ends for videos, images and text files: nothing is shown here and the
// built-ins go on as if it had been.
bool Platform_ShowVideo(const char* file, bool loop);
bool Platform_ShowImage(const char* file, int delay);
bool Platform_ShowText(const char* file, int delay);
// Shutdown hook of the window toolkit layer.
void VCL_Shutdown();
