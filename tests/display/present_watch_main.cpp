// Watches another client's window through the Present extension: one line
// per frame the server completed there, "SERIAL MSC UST MODE LAG", MODE 0
// copied, 1 flipped, 2 skipped, 3 a suboptimal copy, LAG how long after the
// server's ust (CLOCK_MONOTONIC microseconds) this program saw it. Ends
// after COUNT lines (status 0) or SECONDS (status 1).
//
//   present_watch WINDOW COUNT SECONDS      (DISPLAY names the server)
#include <poll.h>
#include <time.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

int Fail(const char* why) {
  std::fprintf(stderr, "present_watch: %s\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage: present_watch WINDOW COUNT SECONDS");
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  const long count = std::strtol(argv[2], nullptr, 10);
  const long long end = NowMicros() + std::strtoll(argv[3], nullptr, 10) * 1'000'000;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) return Fail("cannot connect");
  const xcb_query_extension_reply_t* present = xcb_get_extension_data(c, &xcb_present_id);
  if (present == nullptr || present->present == 0) return Fail("the server has no Present");
  const std::uint32_t id = xcb_generate_id(c);
  xcb_special_event_t* events = xcb_register_for_special_xge(c, &xcb_present_id, id, nullptr);
  xcb_generic_error_t* error = xcb_request_check(
      c, xcb_present_select_input_checked(c, id, window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY));
  if (error != nullptr) return Fail("cannot watch that window");
  long seen = 0;
  while (seen < count) {
    const long long left = end - NowMicros();
    if (left <= 0) break;
    xcb_generic_event_t* event = xcb_poll_for_special_event(c, events);
    if (event == nullptr) {
      if (xcb_connection_has_error(c) != 0) return Fail("lost the server");
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&fd, 1, 5);
      continue;
    }
    const auto* done = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
    if (done->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY &&
        done->kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP) {
      std::printf("%u %llu %llu %u %lld\n", done->serial,
                  static_cast<unsigned long long>(done->msc),
                  static_cast<unsigned long long>(done->ust), done->mode,
                  NowMicros() - static_cast<long long>(done->ust));
      ++seen;
    }
    std::free(event);
  }
  std::fflush(stdout);
  xcb_unregister_for_special_event(c, events);
  xcb_disconnect(c);
  return seen >= count ? 0 : 1;
}
