// A worker's heap starts on a huge page where the system hands them out: its
// first two megabytes then cost one fault instead of five hundred.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The huge-page kilobytes of the mapping holding `at`; -1 when none holds it.
long hugeKilobytesAt(const void* at) {
    const auto p = reinterpret_cast<uintptr_t>(at);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false, found = false;
    while (std::getline(smaps, line)) {
        unsigned long lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
            inside = lo <= p && p < hi;
            found = found || inside;
        } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            return std::stol(line.substr(14));
        }
    }
    return found ? 0 : -1;
}

}  // namespace

TEST(ThreadHeap, AWorkerHeapBeginsOnAHugePage) {
    if (firstLine("/sys/kernel/mm/transparent_hugepage/enabled").find("[never]") != std::string::npos)
        GTEST_SKIP() << "this system gives out no huge pages";
    platform::keepFreedMemoryForReuse();  // as the programs do first
    long before = -1, after = -1;
    std::thread worker([&] {
        void* block = std::malloc(4096);  // the thread's heap, made at its first block
        before = hugeKilobytesAt(block);
        platform::prepareThreadHeap();
        after = hugeKilobytesAt(block);
        std::free(block);
    });
    worker.join();
    EXPECT_EQ(before, 0);
    EXPECT_GE(after, 2048);
}
