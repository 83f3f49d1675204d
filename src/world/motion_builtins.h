// The motion and motion-planning built-ins (second part of the game family).
#pragma once

void InitMotionFunctions();
