// The Win32 backend (Windows): a borderless window over the whole monitor in
// the desktop's own mode, minimised while another program has the focus; the
// picture stretched by GDI with sharp pixels, key messages from the window's
// queue, and a frame pace on the performance counter that sleeps, fed the
// display's vblanks by the compositor where it composes.
#include <windows.h>
// After windows.h, which they need.
#include <dwmapi.h>
#include <mmsystem.h>

#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "backends/win32/dwm_vblank.h"
#include "backends/win32/vk_keys.h"
#include "backends/win32/wait.h"
#include "core/keys.h"
#include "core/scale.h"
#include "runtime/backend.h"
#include "runtime/program_name.h"
#include "runtime/framework.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002  // Windows 10 1803 and later
#endif

namespace framework::backend {
namespace {

// What the window procedure saw, kept in order for the next PumpEvents: the
// procedure also runs while the program waits or inside other calls.
struct KeyEvent {
  enum Kind { kDown, kUp, kFocusChanged };
  Kind kind;
  int key = 0;
  bool repeat = false;
};

constexpr wchar_t kClassName[] = L"QuillonDisplay";
// Posted on deactivation: the window is minimised once the change is over.
constexpr UINT kMinimiseMessage = WM_APP + 1;

std::wstring g_title;
HWND g_window = nullptr;
HDC g_dc = nullptr;  // the window's own DC (CS_OWNDC)
bool g_pointerHidden = false;
std::vector<KeyEvent> g_events;
Surface g_shown;  // the last presented picture, for WM_PAINT

bool g_active = false;  // the window is the one the player is using

HANDLE g_timer = nullptr;
win32::WaitTimer g_waitTimer = win32::kMillisecondTimer;  // what the waits are planned for
bool g_waitReady = false;
bool g_periodRaised = false;

// The compositor's calls, looked up at run time: dwmapi.dll may be missing
// or lack them, and the program then runs on its deadlines as before.
using DwmIsCompositionEnabledFn = HRESULT(WINAPI*)(BOOL*);
using DwmGetCompositionTimingInfoFn = HRESULT(WINAPI*)(HWND, DWM_TIMING_INFO*);
DwmIsCompositionEnabledFn g_dwmIsCompositionEnabled = nullptr;
DwmGetCompositionTimingInfoFn g_dwmGetCompositionTimingInfo = nullptr;
bool g_composing = false;
win32::DwmVblankSource g_vblanks;

std::int64_t QpcFrequency() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);  // never fails since Windows XP
    return static_cast<std::int64_t>(f.QuadPart);
  }();
  return frequency;
}

std::int64_t QpcNow() {
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  return ticks.QuadPart;
}

// Whether the compositor composes now: Windows 7 turns it off with its basic
// themes and tells the windows; Windows 8 and later always compose. Wine
// says no.
void CheckComposition() {
  BOOL on = FALSE;
  g_composing = g_dwmIsCompositionEnabled != nullptr && g_dwmGetCompositionTimingInfo != nullptr &&
                SUCCEEDED(g_dwmIsCompositionEnabled(&on)) && on != FALSE;
  g_vblanks.Reset();
}

void LoadDwm() {
  // From the system folder only, never a dwmapi.dll beside the program.
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const std::wstring path = std::wstring(folder, n) + L"\\dwmapi.dll";
  const HMODULE dwm = LoadLibraryW(path.c_str());
  if (dwm == nullptr) return;
  // Through void(*)() so that the cast between function types is a plain one.
  g_dwmIsCompositionEnabled = reinterpret_cast<DwmIsCompositionEnabledFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(dwm, "DwmIsCompositionEnabled")));
  g_dwmGetCompositionTimingInfo = reinterpret_cast<DwmGetCompositionTimingInfoFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(dwm, "DwmGetCompositionTimingInfo")));
  CheckComposition();
}

// The last vblank, from the compositor's timing record, to the pacer. The
// query returns at once, so a compositor that stalls never holds the game:
// its record goes stale and the pacer keeps to its deadlines.
void ReadVblank() {
  if (!g_composing) return;
  DWM_TIMING_INFO info{};
  info.cbSize = sizeof info;
  // The window must be null from Windows 8.1 on; before, null is the screen.
  if (FAILED(g_dwmGetCompositionTimingInfo(nullptr, &info))) return;
  const win32::DwmTiming timing{info.rateRefresh.uiNumerator, info.rateRefresh.uiDenominator,
                                info.qpcVBlank, info.cRefresh};
  const win32::DwmReading reading = g_vblanks.Read(timing, QpcNow(), QpcFrequency());
  if (reading.kind == win32::DwmReading::kVblank) TheFramework().pacer.AddVblank(reading.vblank);
}

BITMAPINFO SurfaceBitmapInfo() {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = Surface::kWidth;
  info.bmiHeader.biHeight = -Surface::kHeight;  // rows top to bottom, as the surface keeps them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;  // 0x00RRGGBB is a 32-bit BI_RGB pixel as it is
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

// A GUI program has no console of its own; when one started it, or its
// stderr was redirected, the reason goes there too.
void WriteToConsole(const std::wstring& line) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    err = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (err == INVALID_HANDLE_VALUE) return;
  }
  DWORD written = 0;
  DWORD mode = 0;
  if (GetConsoleMode(err, &mode)) {
    WriteConsoleW(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  } else {
    const std::string bytes = Narrow(line);
    WriteFile(err, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

std::wstring SystemMessage(DWORD error) {
  // Without a window system (no desktop session, or Wine with no display)
  // the calls fail with no error code at all.
  if (error == 0) return L"no window system is available";
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 ? std::wstring(text, n) : L"error " + std::to_wstring(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message;
}

[[noreturn]] void FailToOpen(const wchar_t* what) {
  const DWORD error = GetLastError();
  Fail(Narrow(L"cannot open the display: " + std::wstring(what) + L": " + SystemMessage(error) +
              L"."));
}

// A key message's virtual key in the framework's key set, or -1; bit 24 of
// the message is the extended-key bit (see vk_keys.h).
int CodeOf(WPARAM vk, LPARAM lParam) {
  static_assert(win32::kVkBack == VK_BACK && win32::kVkTab == VK_TAB &&
                win32::kVkReturn == VK_RETURN && win32::kVkEscape == VK_ESCAPE &&
                win32::kVkSpace == VK_SPACE && win32::kVkLeft == VK_LEFT && win32::kVkUp == VK_UP &&
                win32::kVkRight == VK_RIGHT && win32::kVkDown == VK_DOWN && win32::kVkF1 == VK_F1);
  if (vk > 0xFF) return -1;
  return win32::KeyCodeOfVirtualKey(static_cast<unsigned>(vk), (lParam & (LPARAM{1} << 24)) != 0);
}

// Focus changes need no snapshot of the keyboard: a key held across one
// comes back as auto-repeats, which bit 30 marks, and a fresh press has it
// clear. (Under Wine the keyboard state can still hold a key released in
// another X window, so such a snapshot would swallow that key's next press.)
void Queue(KeyEvent::Kind kind, int key = 0, bool repeat = false) {
  g_events.push_back(KeyEvent{kind, key, repeat});
}

// The window always covers its monitor exactly, also after a display change
// or a trip to the task bar.
void CoverMonitor() {
  if (g_window == nullptr) return;
  if (IsIconic(g_window)) ShowWindow(g_window, SW_RESTORE);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(MonitorFromWindow(g_window, MONITOR_DEFAULTTOPRIMARY), &info)) return;
  RECT now{};
  GetWindowRect(g_window, &now);
  const RECT& want = info.rcMonitor;
  if (now.left != want.left || now.top != want.top || now.right != want.right ||
      now.bottom != want.bottom) {
    SetWindowPos(g_window, nullptr, want.left, want.top, want.right - want.left,
                 want.bottom - want.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The picture as large as fits at 4:3, black bars around it.
void Paint(HWND window, HDC dc) {
  RECT client{};
  GetClientRect(window, &client);
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  const ScaledRect r = FitFourByThree(w, h);
  PatBlt(dc, 0, 0, w, r.y, BLACKNESS);
  PatBlt(dc, 0, r.y + r.height, w, h - r.y - r.height, BLACKNESS);
  PatBlt(dc, 0, r.y, r.x, r.height, BLACKNESS);
  PatBlt(dc, r.x + r.width, r.y, w - r.x - r.width, r.height, BLACKNESS);
  if (r.width <= 0 || r.height <= 0) return;
  static const BITMAPINFO info = SurfaceBitmapInfo();
  // Whole source pixels, never blended with their neighbours.
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, r.x, r.y, r.width, r.height, 0, 0, Surface::kWidth, Surface::kHeight,
                g_shown.Data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Bit 30: the key was down already, an auto-repeat.
      Queue(KeyEvent::kDown, CodeOf(wParam, lParam), (lParam & (LPARAM{1} << 30)) != 0);
      // System keys stop here too: Alt+F4 would close the window and F10 or
      // Alt would enter a menu loop that stalls the game.
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      Queue(KeyEvent::kUp, CodeOf(wParam, lParam));
      return 0;
    case WM_ACTIVATEAPP:
      g_active = wParam != FALSE;
      Queue(KeyEvent::kFocusChanged);
      if (g_active) {
        CoverMonitor();  // restores the window the player came back to
      } else {
        PostMessageW(window, kMinimiseMessage, 0, 0);
      }
      return 0;
    case kMinimiseMessage:
      // The window covers the monitor: while the player is in another program
      // it goes to the task bar rather than hide that program, and its
      // taskbar button brings it back. Without activating anything: the
      // other program keeps the focus.
      if (!g_active && !IsIconic(window)) ShowWindow(window, SW_SHOWMINNOACTIVE);
      return 0;
    case WM_SETFOCUS:
      Queue(KeyEvent::kFocusChanged);
      return 0;
    case WM_KILLFOCUS:
      Queue(KeyEvent::kFocusChanged);
      return 0;
    case WM_SETCURSOR:
      if (g_pointerHidden && LOWORD(lParam) == HTCLIENT) {
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel; erasing first would flicker
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (dc != nullptr) Paint(window, dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_DISPLAYCHANGE:
      CoverMonitor();
      return 0;
    case WM_DWMCOMPOSITIONCHANGED:
      CheckComposition();
      return 0;
    case WM_CLOSE:
      return 0;  // only the game ends the program
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
        case SC_KEYMENU:
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
          return 0;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Dispatches every waiting message; key messages end up in g_events.
void ServiceWindow() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Millisecond timeouts, once the scheduler ticks every millisecond; should the
// tick stay at its default, the waits are planned for that.
win32::WaitTimer MillisecondTimeouts() {
  g_periodRaised = timeBeginPeriod(1) == TIMERR_NOERROR;
  return g_periodRaised ? win32::kMillisecondTimer : win32::kDefaultTickTimer;
}

void PrepareWait() {
  if (g_waitReady) return;
  g_waitReady = true;
  g_timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                   TIMER_ALL_ACCESS);
  // Without it (Windows before 10 1803), millisecond timeouts.
  g_waitTimer = g_timer != nullptr ? win32::kHighResolutionTimer : MillisecondTimeouts();
}

// Waits up to `nanos` or until a message arrives, then handles the messages.
// Returns the timer the wait goes on with.
win32::WaitTimer Block(std::int64_t nanos) {
  if (g_timer == nullptr) {
    const auto millis = static_cast<DWORD>(nanos / kNanosPerMilli);
    MsgWaitForMultipleObjectsEx(0, nullptr, millis, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  } else {
    LARGE_INTEGER due;
    due.QuadPart = -(nanos / 100);  // relative, in 100 ns
    if (SetWaitableTimer(g_timer, &due, 0, nullptr, nullptr, FALSE)) {
      MsgWaitForMultipleObjectsEx(1, &g_timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    } else {
      // Not waiting now: the next step is planned for millisecond timeouts.
      CloseHandle(g_timer);
      g_timer = nullptr;
      g_waitTimer = MillisecondTimeouts();
    }
  }
  ServiceWindow();
  return g_waitTimer;
}

}  // namespace

void SetTitle(std::string_view title) {
  g_title = Widen(title);
  if (g_window != nullptr) SetWindowTextW(g_window, g_title.c_str());
}

void Open() {
  // Real device pixels on a scaled desktop; otherwise Windows would stretch
  // (and blur) a 96-dpi copy of the window.
  SetProcessDPIAware();

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // The program's icon, if it has one, is resource 1: in the task bar and
  // the task switcher. Without one Windows shows its default.
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.lpszClassName = kClassName;
  if (RegisterClassExW(&wc) == 0) FailToOpen(L"the window class was refused");

  // The desktop's own mode: changing it would upset every other program
  // whenever the player switches to one.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
    FailToOpen(L"no monitor was found");
  }
  const RECT& r = monitor.rcMonitor;
  g_window =
      CreateWindowExW(WS_EX_APPWINDOW, kClassName, g_title.c_str(), WS_POPUP, r.left, r.top,
                      r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  if (g_window == nullptr) FailToOpen(L"the window could not be made");
  g_dc = GetDC(g_window);
  if (g_dc == nullptr) FailToOpen(L"the window has no drawing context");

  ShowWindow(g_window, SW_SHOW);
  SetForegroundWindow(g_window);
  UpdateWindow(g_window);
  PrepareWait();
  LoadDwm();
}

void HidePointer() {
  g_pointerHidden = true;
  SetCursor(nullptr);  // now, not only at the next mouse move
}

void Present(const Surface& surface) {
  g_shown = surface;
  // Before the frame is planned; while minimised too, so the pace stays on
  // the display's vblanks.
  ReadVblank();
  if (g_window == nullptr || IsIconic(g_window)) return;
  Paint(g_window, g_dc);
  GdiFlush();  // out now, not with the next batch of GDI calls
}

void PumpEvents(KeyCounter& keys) {
  ServiceWindow();
  for (const KeyEvent& e : g_events) {
    switch (e.kind) {
      case KeyEvent::kDown:
        keys.KeyDown(e.key, e.repeat);
        break;
      case KeyEvent::kUp:
        keys.KeyUp(e.key);
        break;
      case KeyEvent::kFocusChanged:
        keys.FocusChanged(nullptr);
        break;
    }
  }
  g_events.clear();
}

void DropPendingKeyEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  // The window procedure's, too; the counts are forgotten right after.
  g_events.clear();
}

// The performance counter, as the compositor's vblank times are.
std::int64_t MonotonicNanos() { return win32::TicksToNanos(QpcNow(), QpcFrequency()); }

void SleepUntil(std::int64_t deadline) {
  PrepareWait();
  // Messages are handled while waiting, and at least once per frame.
  ServiceWindow();
  win32::WaitUntil(deadline, g_waitTimer, MonotonicNanos, Block, [] { YieldProcessor(); });
}

std::int64_t WallClockMillis() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  // 100 ns units since 1601; milliseconds since 1970.
  constexpr std::uint64_t kUnixEpoch = 116'444'736'000'000'000ULL;
  return static_cast<std::int64_t>((t.QuadPart - kUnixEpoch) / 10'000);
}

void Exit(int status) {
  if (g_periodRaised) timeEndPeriod(1);
  // Gives the screen back before the process goes.
  if (g_window != nullptr) DestroyWindow(g_window);
  std::exit(status);
}

void Warn(std::string_view message) { WriteToConsole(Widen(MessageLine(message))); }

void Fail(std::string_view reason) {
  Warn(reason);
  const std::wstring text = Widen(reason);
  // A GUI program has no console to read: say it where the player looks too.
  std::wstring shown = text;
  if (!shown.empty()) shown[0] = static_cast<wchar_t>(towupper(shown[0]));
  MessageBoxW(nullptr, shown.c_str(), g_title.empty() ? L"Display" : g_title.c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  Exit(1);
}

}  // namespace framework::backend
