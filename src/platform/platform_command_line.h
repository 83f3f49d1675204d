// The process's own command line and environment, as the system keeps them.
#pragma once

#include <string>
#include <vector>

// Every argument of the process, the program as it was named first; empty when the system
// does not tell.
std::vector<std::string> Platform_CommandLine();
// The value of an environment variable; false when it is not set.
bool Platform_GetEnvironment(const char* name, std::string* value);
