// Linked into a fetch driver with the linker's --wrap=curl_multi_poll: the
// client's first wait for events ignores every socket and libcurl's timers
// and sleeps its whole time, as it would after libcurl lost the wake-up of
// a transfer whose answer it had read already. What such a loss costs is
// then what the client's own bound on a wait makes it.
#include <chrono>
#include <thread>

extern "C" {

// The parameter types stand in for libcurl's (CURLM*, struct curl_waitfd*,
// unsigned int, int, int*; CURLMcode is an int-sized enum, CURLM_OK 0).
int __real_curl_multi_poll(void* multi, void* extraFds, unsigned int extraCount, int timeoutMillis,
                           int* ready);

int __wrap_curl_multi_poll(void* multi, void* extraFds, unsigned int extraCount, int timeoutMillis,
                           int* ready) {
  static bool dropped = false;
  if (dropped) return __real_curl_multi_poll(multi, extraFds, extraCount, timeoutMillis, ready);
  dropped = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMillis));
  if (ready != nullptr) *ready = 0;
  return 0;
}

}  // extern "C"
