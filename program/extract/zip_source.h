// Zip packages read where their parts lie in an open file, for the document
// and workbook readers; reading stops when the reader is asked to stop.
#pragma once
#include <memory>

#include "extract/readers.h"
#include "platform/platform.h"
#include "shared/zip/zip.h"

namespace trawlet {

class FileZipSource : public zip::Source {
public:
    explicit FileZipSource(platform::File& file) : file_(&file) {}
    explicit FileZipSource(std::unique_ptr<platform::File> file) : owned_(std::move(file)), file_(owned_.get()) {}
    uint64_t size() const override {
        const int64_t n = file_ ? file_->size() : -1;
        return n < 0 ? 0 : uint64_t(n);
    }
    bool readAt(uint64_t pos, void* to, size_t n) override {
        return file_->seek(int64_t(pos)) && file_->read(to, int64_t(n)) == int64_t(n);
    }

private:
    std::unique_ptr<platform::File> owned_;
    platform::File* file_;
};

inline zip::Archive openZipPackage(std::unique_ptr<zip::Source> source, const zip::Rules& rules) {
    zip::Archive archive(std::move(source), rules);
    archive.setCheckpoint([] { throwIfReaderStopped(); });
    return archive;
}

}  // namespace trawlet
