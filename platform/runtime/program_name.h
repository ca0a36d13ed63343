// The running program's own name, for the lines the framework says on its
// behalf ("NAME: cannot open the display: ...") and where a desktop asks for
// an application's name.
#pragma once

#include <string>
#include <string_view>

namespace framework {

// The executable's file name without folder or extension (in a browser, the
// page's title, or its file name before the program sets one); "program" when
// the system does not tell.
const std::string& ProgramName();
// "NAME: message\n", the line the backends' Warn and Fail say.
std::string MessageLine(std::string_view message);
// Writes MessageLine(message) to the standard error, allocating nothing.
void SayOnStandardError(std::string_view message);

}  // namespace framework
