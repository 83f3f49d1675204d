// Where the tables that start-up registers from are placed.
#pragma once

// For a table of names and routines (or values) that start-up copies into a run-time registry:
// the built-in functions, variables and constants. Every pointer in such a table is written by
// the loader, since the program is position-independent, and the loader then makes the
// read-only-after-relocation segment read-only again, page by page. On virtual machines with
// shadow paging re-protecting a written page costs as much as four page faults, and these tables
// were two thirds of that segment (about a tenth of a script program's start-up went to them).
// So they go in a writable data section instead. That gives an attacker no table of routine
// pointers they did not have: the registries that these tables fill are writable and hold the
// same pointers.
// Tables that the program reads while it runs (dispatch tables, vtables) stay read-only.
#define QV_REGISTRATION_TABLE __attribute__((section(".data.qv_registration")))
