// The hand-over reader: any bytes a peer sends either wait for more, fail, or read as one
// message that, written again, is the bytes it took; nothing is allocated beyond what the bytes
// can fill. The queue file reader takes the same bytes as a queue file.
#include <cstdint>
#include <cstdlib>

#include "core/HandOverMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList files;
    qsizetype used = 0;
    if (core::parseHandOver(bytes, &files, &used) == core::HandOverParse::Complete) {
        if (used > bytes.size() || core::encodeHandOver(files) != bytes.left(used)) std::abort();
    }
    // A queue that reads, written again, reads the same (from the first job not yet started).
    if (const auto jobs = core::parseJobQueue(bytes)) {
        if (jobs->size() > core::kJobQueueMaxJobs ||
            core::parseJobQueue(core::encodeJobQueue(*jobs)) != jobs)
            std::abort();
    }
    return 0;
}
