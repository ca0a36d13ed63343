// A sketch pad: the example program of the Quillon framework.
#pragma once

// Opens the display and runs the pad until Escape, which ends the program
// with status 0 (EndProgram): it never returns.
[[noreturn]] void RunSketchPad();
