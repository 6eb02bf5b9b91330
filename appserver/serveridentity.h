// The identity under which this module's application server is reached: the class identifier
// and name of the DCOM server, and those of the second server with its assembly's public token.
// The embedded server registers under these; the module's entry hands them to its session and
// returns the second server's through its exported entries.
#pragma once

namespace ServidorNmRiret {
inline constexpr char16_t kGUID[] = u"{A53132B4-DD72-4A5A-AA44-05EBEB0E08E5}";
inline constexpr char16_t kName[] = u"ZNmRiret.ZNmRiretDmr";
inline constexpr char16_t kGUIDNet[] = u"{29500CDF-7280-4A70-8A7A-32A2635463E7}";
inline constexpr char16_t kNameNet[] = u"ZNmRiretBD.ZNmRiret";
inline constexpr char16_t kPublicT[] = u"b4e1c7a05d93f826";
} // namespace ServidorNmRiret
