// Where the checker network library itself lies, to find spr_lan.ini
// beside it.
#pragma once

#include <string>

namespace spr_lan {

// The folder of the file this code was loaded from (the library, or the
// program it is linked into); "." when the OS cannot tell. On Windows the
// text is UTF-8.
std::string ModuleFolder();

}  // namespace spr_lan
