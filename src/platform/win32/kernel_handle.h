// The owner of a kernel object's handle (a file, a process, a file mapping), closed with CloseHandle.
#pragma once

#include <memory>

#include <windows.h>

struct CKernelHandleClose {
    void operator()(void* handle) const { CloseHandle(handle); }
};
using CKernelHandle = std::unique_ptr<void, CKernelHandleClose>;
