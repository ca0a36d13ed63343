// The running program's own name, for the lines the framework says on its
// behalf ("NAME: cannot open the display: ...") and where a desktop asks for
// an application's name.
#pragma once

#include <string>

namespace framework {

// The executable's file name without folder or extension (in a browser, the
// page's title, or its file name before the program sets one); "program" when
// the system does not tell.
const std::string& ProgramName();

}  // namespace framework
