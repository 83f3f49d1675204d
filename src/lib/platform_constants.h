// The named constants of the platform-service built-ins and the six read-only variables that
// describe the platform (os_type, os_device, os_version, os_browser, browser_width and
// browser_height).
#pragma once

// Defines the constants, in their fixed order; runs with the other built-in constants.
void InitNimbicConstants();
// Registers the six variables, in their fixed order, each with a getter and no setter.
void InitNimbicVariables();
