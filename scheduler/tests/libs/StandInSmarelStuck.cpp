// A job store that hangs, copied in as Smarel.so for the test of the
// delivery thread's bounded close: its ZepTempSendRecord (the first store
// call of every pass) waits in open() of the FIFO that STANDIN_STUCK_FIFO
// names until a writer comes (once: it removes the FIFO then), and answers
// that nothing is queued. The other eight of the nine exports the delivery
// binds are never reached.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

STANDIN_EXPORT int32_t ZepTempSendRecord(const char*, void*) {
  if (const char* fifo = std::getenv("STANDIN_STUCK_FIFO")) {
    const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::unlink(fifo);
      ::close(fd);
    }
  }
  return 0;
}

STANDIN_EXPORT int32_t FaxTransmission_Entry() { return -1; }
STANDIN_EXPORT int32_t ZepTiffFileRename() { return -1; }
STANDIN_EXPORT int32_t ZepRemakeRecord() { return -1; }
STANDIN_EXPORT int32_t ZepWaitReady() { return -1; }
STANDIN_EXPORT int32_t FaxTransmission_ToDoneStatus() { return -1; }
STANDIN_EXPORT int32_t ZepEndCheck() { return -1; }
STANDIN_EXPORT int32_t ZepTempDoingNowDone() { return -1; }
STANDIN_EXPORT int32_t ZepTempDelSendRecord() { return -1; }
