// The suite's session-parameter library (libZOpParams.so): holds, for the life of the process,
// the one-time hand-off text that the host menu leaves for the program it starts. The program
// reads it once and clears it. Texts cross the boundary in the suite's wide-string layout
// (platform/core/widestring.h).
#pragma once

#include <cstdint>

extern "C" {
// *text receives a new wide string holding the hand-off text (the null pointer when empty);
// the caller frees it with ZWideStrRelease. A null text pointer is ignored.
__attribute__((visibility("default"))) void GetParams(char16_t** text);
// Replaces the hand-off text; the null pointer clears it.
__attribute__((visibility("default"))) void SetParams(const char16_t* text);
}

using GetParamsProc = void (*)(char16_t**);
using SetParamsProc = void (*)(const char16_t*);
