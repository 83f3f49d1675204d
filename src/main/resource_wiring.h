// The world's time lines and room templates, offered to the resource built-ins.
#pragma once

struct ResourceBuiltinHooks;

// Fills the time-line and room edit operations of the hooks.
void ConnectWorldResourceEdits(ResourceBuiltinHooks* hooks);
