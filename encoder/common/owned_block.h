// Blocks that the encoder's records own, and what becomes of them when a
// record is copied: the analysis on the second thread (driver/second_thread.h)
// works on a copy of the analysis' state made before the first frame.
#pragma once
#include <memory>
#include <new>

namespace korb {

// A record copied along with the state (a failed allocation leaves the copy
// without it, which the copier checks).
template <typename T>
struct CopiedBlock : std::unique_ptr<T> {
    using std::unique_ptr<T>::unique_ptr;
    CopiedBlock() = default;
    CopiedBlock(CopiedBlock&&) noexcept = default;
    CopiedBlock& operator=(CopiedBlock&&) noexcept = default;
    CopiedBlock(const CopiedBlock& other) : std::unique_ptr<T>(other ? new (std::nothrow) T(*other) : nullptr) {}
    CopiedBlock& operator=(const CopiedBlock& other) {
        if (this != &other) this->reset(other ? new (std::nothrow) T(*other) : nullptr);
        return *this;
    }
};

// A block that belongs to one stage only: a copy of the state starts without
// it, and that stage builds its own.
template <typename T, typename Deleter = std::default_delete<T>>
struct StageBlock : std::unique_ptr<T, Deleter> {
    using std::unique_ptr<T, Deleter>::unique_ptr;
    StageBlock() = default;
    StageBlock(StageBlock&&) noexcept = default;
    StageBlock& operator=(StageBlock&&) noexcept = default;
    StageBlock(const StageBlock&) : std::unique_ptr<T, Deleter>() {}
    StageBlock& operator=(const StageBlock&) {
        this->reset();
        return *this;
    }
};

}  // namespace korb
