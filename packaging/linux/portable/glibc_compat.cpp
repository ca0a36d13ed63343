// The portable game runs on C libraries older than the one it is built on.
// GCC 12's static libstdc++ refers to arc4random (glibc 2.36) for
// std::random_device; defined here over getrandom (glibc 2.25), the
// reference stays inside the program and the floor stays at glibc 2.35.
// Hidden, so that it is not exported and no library's call reaches it.
#include <sys/random.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" __attribute__((visibility("hidden"))) uint32_t arc4random() noexcept {
  uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::abort();  // no entropy to be had (a kernel before 3.17)
    }
  }
  return value;
}
