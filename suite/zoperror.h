// The suite's error library (libZOpError.so): shows an error of a program to the user with its
// one-letter code and message, and appends it to the suite's error log, <root>/Log/ZOpError.log,
// one line per error: time, program, user, code and message separated by tabs. Without a display
// (no Qt application, or the offscreen and minimal platforms) the error goes to standard error
// instead of a dialog.
#pragma once

#include <cstdint>

extern "C" {

// The error object handed to the library. Texts are null-terminated UTF-16; any may be null.
struct ZOpErrorInfo
{
    std::uint32_t size;       // sizeof(ZOpErrorInfo), for later growth
    const char16_t* mensaje;  // the error's message
    const char16_t* clase;    // the kind of error ("EDatabaseError", ...)
    const char16_t* programa; // the program code ("ZNmRiret")
    const char16_t* usuario;  // the session user
};

// window: the program's window (0 when none); titulo: the program's title; codigo: the error
// code ("R", "D", "C", "X", "G"); numero: reserved, 0; error: null for "G".
__attribute__((visibility("default"))) void
PGnMostrarError(std::uintptr_t window, const char16_t* titulo, const char16_t* codigo,
                std::int32_t numero, const ZOpErrorInfo* error);

// Observes every error shown (for tests and batch runs); null removes the observer. With an
// observer installed no dialog is shown; the log line is still written.
using ZOpErrorObserver = void (*)(const char16_t* codigo, const char16_t* mensaje, void* ctx);
__attribute__((visibility("default"))) void ZOpErrorSetObserver(ZOpErrorObserver observer,
                                                                void* ctx);
}

using PGnMostrarErrorProc = void (*)(std::uintptr_t, const char16_t*, const char16_t*, std::int32_t,
                                     const ZOpErrorInfo*);
using ZOpErrorSetObserverProc = void (*)(ZOpErrorObserver, void*);
