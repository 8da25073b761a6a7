// What the program's build puts in its resources: the stored description of
// each form, the icon and the version. The build generates a file that
// registers them while static objects are initialised, before main.
#pragma once

#include <string>

namespace vcl {

// `text` is the whole of a .dfm file; it must live as long as the program.
void RegisterFormDescription(const char* className, const char* text);
// An XPM image, as the arrays of strings an .xpm file declares ("MAINICON").
void RegisterIcon(const char* name, const char* const* xpm);
void RegisterVersion(const char* fileVersion);  // "a.b.c.d"

// What the back ends read back; null when nothing of that name was registered.
const char* FormDescription(const std::string& className);
const char* const* RegisteredIcon(const std::string& name);
const char* RegisteredVersion();

}  // namespace vcl
