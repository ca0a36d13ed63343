#include "runtime/program_name.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__EMSCRIPTEN__)
#include <emscripten.h>
#else
#include <errno.h>  // program_invocation_short_name
#endif

namespace framework {

namespace {

[[maybe_unused]] std::string WithoutExtension(std::string name) {
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string FindProgramName() {
#if defined(_WIN32)
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring wide(path, length);
  wide.erase(0, wide.find_last_of(L"\\/") + 1);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string name(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), name.data(), bytes,
                      nullptr, nullptr);
  return WithoutExtension(name);
#elif defined(__EMSCRIPTEN__)
  // The title the program gave itself; a page is often index.html.
  std::string title = emscripten_run_script_string("document.title");
  if (!title.empty()) return title;
  return WithoutExtension(
      emscripten_run_script_string("decodeURIComponent(location.pathname.split('/').pop())"));
#else
  // Kept by the C library from argv[0] at start-up.
  return program_invocation_short_name;
#endif
}

}  // namespace

const std::string& ProgramName() {
#if defined(__EMSCRIPTEN__)
  // The title may change while the page runs.
  static std::string name;
  name = FindProgramName();
  if (name.empty()) name = "program";
#else
  static const std::string name = [] {
    std::string found = FindProgramName();
    return found.empty() ? std::string("program") : found;
  }();
#endif
  return name;
}

std::string MessageLine(std::string_view message) {
  std::string line = ProgramName();
  line += ": ";
  line += message;
  line += '\n';
  return line;
}

void SayOnStandardError(std::string_view message) {
  // Nothing allocated: this is how running out of memory is reported.
  const std::string& name = ProgramName();
  std::fprintf(stderr, "%s: %.*s\n", name.c_str(), static_cast<int>(message.size()),
               message.data());
}

}  // namespace framework
