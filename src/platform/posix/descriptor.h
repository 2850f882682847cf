// The owner of a POSIX file descriptor, closed when the owner ends.
#pragma once

#include <unistd.h>

class CDescriptor {
public:
    explicit CDescriptor(int descriptor) : Value(descriptor) {}
    ~CDescriptor()
    {
        if (Value >= 0)
            close(Value);
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    int Get() const { return Value; }

private:
    int Value;
};
