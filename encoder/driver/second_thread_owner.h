// What owns the second thread needs only its deleter, which stops and joins it.
#pragma once

namespace korb {

struct SecondThread;

struct SecondThreadDeleter {
    void operator()(SecondThread* thread) const;
};

}  // namespace korb
