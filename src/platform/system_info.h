// What the platform-service built-ins ask of the operating system: the user's locale, the
// kernel's version and whether a network interface is up.
#pragma once

#include <string>

namespace platform {

// The locale that names the user's language: the first non-empty of LC_ALL, LC_MESSAGES and
// LANG ("" when none is set).
std::string System_LocaleName();

// The running kernel's major and minor version numbers; false when they cannot be read.
bool System_KernelVersion(int* major, int* minor);

// True when an interface other than loopback is up and running with an IPv4 or IPv6 address.
bool System_NetworkConnected();

}  // namespace platform
