// Extension packages and outside-library calls joined to the rest of the runner: the EXTN chunk
// loader, the preparation step, the function-name lookup, the call paths of the virtual machine
// and the tree interpreter, and the scripts that may stand for init and final functions.
#pragma once

void Extensions_Connect();
void Extensions_Disconnect();
