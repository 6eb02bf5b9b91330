// The exported entries of the module libZNmRiret.so, as the host menu calls them.
//
// Strings: ZOpLoadDll and the get... entries use the suite's wide-string layout
// (platform/core/widestring.h); results are new strings that the host frees with
// ZWideStrRelease. The entries ending in "W" take or hand out null-terminated UTF-16 pointers.
// All use the C calling convention of this platform.
//
// Window handle: the load entries return the native window id of the listing form (32 bits).
// The host runs the module in its own Qt application, finds the top-level widget with that id
// and re-parents it into its frame.
//
// Termination: when the module decides that the session must end (refused access, no
// permission), it closes the listing form once control is back in the event loop. The host
// watches the embedded form for its close event and then calls ZOpUnLoadDll; the module shows
// nothing more than its own messages.
#pragma once

#include <cstdint>

extern "C" {
#define ZNM_EXPORT __attribute__((visibility("default")))

ZNM_EXPORT std::uint32_t ZOpLoadDll(std::int32_t reservado, char16_t* protocolo,
                                    char16_t* datoSesion, char16_t* servidor, char16_t* usuario,
                                    char16_t* credencial, char16_t* empresaTipo,
                                    char16_t* argumento8, char16_t* versionFecha);
ZNM_EXPORT std::uint32_t ZOpLoadDllW(std::int32_t reservado, const char16_t* protocolo,
                                     const char16_t* datoSesion, const char16_t* servidor,
                                     const char16_t* usuario, const char16_t* credencial,
                                     const char16_t* empresaTipo, const char16_t* argumento8,
                                     const char16_t* versionFecha);
ZNM_EXPORT void ZOpUnLoadDll();

ZNM_EXPORT char16_t* getServerGuidNet();
ZNM_EXPORT char16_t* getServerNameNet();
ZNM_EXPORT char16_t* getServerPublicT();
ZNM_EXPORT void getServerGuidNetW(const char16_t** valor);
ZNM_EXPORT void getServerNameNetW(const char16_t** valor);
ZNM_EXPORT void getServerPublicTW(const char16_t** valor);

ZNM_EXPORT void CambiarAltura(std::int32_t Alto);
ZNM_EXPORT void CambiarTamano(std::int32_t Alto, std::int32_t Ancho);
// A text that is not a whole decimal number is a conversion error: it is shown through the
// module's error display and the constraints stay as they were.
ZNM_EXPORT void CambiarTamanoW(const char16_t* Alto, const char16_t* Ancho);

#undef ZNM_EXPORT
}

using ZOpLoadDllProc = std::uint32_t (*)(std::int32_t, char16_t*, char16_t*, char16_t*, char16_t*,
                                         char16_t*, char16_t*, char16_t*, char16_t*);
using ZOpUnLoadDllProc = void (*)();
using CambiarTamanoProc = void (*)(std::int32_t, std::int32_t);
