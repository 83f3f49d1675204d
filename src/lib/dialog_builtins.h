// The dialog, message, splash and highscore built-ins of the interaction family.
#pragma once

// Registers them in the family's order and stores the first caption. The family's keyboard,
// mouse and joystick built-ins follow them.
void InitInteractionDialogFunctions();
