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
// A path that is already a local absolute path ("/tmp/x") is returned as it is.
QString MapSuitePath(const QString& windowsPath);
