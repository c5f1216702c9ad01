// COM set up for the calling thread while a shell call runs: calls arrive on
// threads that have not set it up, and ShellExecuteEx and the shell's
// selection call may need it.
#pragma once

#include <objbase.h>

namespace dh::platform::win {

class ComForThisThread {
public:
    ComForThisThread() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComForThisThread() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComForThisThread(const ComForThisThread&) = delete;
    ComForThisThread& operator=(const ComForThisThread&) = delete;

private:
    HRESULT hr_;
};

}  // namespace dh::platform::win
