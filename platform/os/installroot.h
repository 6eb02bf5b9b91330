// The installation root of the suite. Every fixed path the module knows ("C:\Zentar\...") is
// resolved under this root: the environment variable ZENTAR_HOME when set, else a per-user data
// folder (<generic data location>/zentar).
#pragma once

#include <QString>

// The root folder (no trailing slash); not created here.
QString ZentarRoot();

// <root>/<relative>; a relative path with backslashes has them turned into slashes.
QString ZentarPath(const QString& relative);

// Maps one of the suite's fixed Windows paths to its place under the root:
// "C:\Zentar\Version\Textos.ini" -> <root>/Version/Textos.ini. The drive letter and the
// "\Zentar" root are matched without case; backslashes become slashes. A path not under the
// suite's root ("D:\otro\a.txt") keeps its own parts with slashes and no drive, under the root.
// A path that is already a local absolute path ("/tmp/x") is returned as it is. Each part of
// the mapped path that does not exist as written is matched without case against what exists
// (Windows paths ignore case: "Textos.ini" and "textos.ini" are one file).
QString MapSuitePath(const QString& windowsPath);

// The path with every part that does not exist as written replaced by an existing entry of the
// same name without regard to case; parts with no such entry are kept as written.
QString ResolveCaseInsensitive(const QString& path);
