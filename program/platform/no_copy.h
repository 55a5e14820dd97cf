// A base for owners of an operating-system handle or engine object: one owner,
// never copied or assigned.
#pragma once

namespace platform {

class NoCopy {
protected:
    NoCopy() = default;
    ~NoCopy() = default;

public:
    NoCopy(const NoCopy&) = delete;
    NoCopy& operator=(const NoCopy&) = delete;
};

}  // namespace platform
