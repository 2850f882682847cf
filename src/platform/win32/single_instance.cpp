// One updater per program folder on Windows: a small named file mapping in the session's namespace is both the
// claim and the mailbox that tells a second start the first's process id and kind, and lets it ask a download
// ahead to stop.
#include "platform/single_instance.h"

#include <cstddef>
#include <initializer_list>
#include <vector>

#include <windows.h>

#include "platform/text_encoding.h"
#include "platform/win32/kernel_handle.h"

namespace {

// The mapping's contents. An updater from before downloads ahead wrote only the id, and its mapping was as
// long: a view is a page at least, so the other fields read 0 there (an update, not asked).
struct CMailbox {
    volatile LONG ProcessId; // 0 until the first has written it
    volatile LONG Kind;      // CSingleInstance::EKind
    volatile LONG StopAsked;
};
static_assert(offsetof(CMailbox, ProcessId) == 0, "an older updater reads and writes the id at the start");
static_assert(static_cast<int>(CSingleInstance::EKind::Update) == 0, "an older updater's mapping reads as an update");

struct CViewUnmap {
    void operator()(void* view) const { UnmapViewOfFile(view); }
};
using CView = std::unique_ptr<void, CViewUnmap>;

const unsigned PidWaitMs = 1000;    // the first writes its id right after creating the mapping
const unsigned WindowWaitMs = 5000; // the first may still be opening its window
const unsigned PollMs = 50;

// The full path of a folder as Windows tells paths apart: no "." or "..", long names for 8.3 ones, no trailing
// backslash but a drive root's, and upper-cased with the invariant table, because Windows' file systems match
// names without regard to letter case. Links and substituted drives are not followed.
std::wstring ComparablePath(const std::string& folder)
{
    const std::wstring wide = AnsiToWide(folder);
    std::vector<wchar_t> full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr) + 1);
    const DWORD fullLength = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    std::wstring path = fullLength > 0 && fullLength < full.size() ? std::wstring(full.data(), fullLength) : wide;
    std::vector<wchar_t> longer(GetLongPathNameW(path.c_str(), nullptr, 0) + 1);
    const DWORD longLength = GetLongPathNameW(path.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
    if (longLength > 0 && longLength < longer.size())
        path.assign(longer.data(), longLength);
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    std::vector<wchar_t> upper(path.size() + 1);
    const int upperLength = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.c_str(),
                                         static_cast<int>(path.size()), upper.data(), static_cast<int>(upper.size()));
    return upperLength > 0 ? std::wstring(upper.data(), static_cast<size_t>(upperLength)) : path;
}

// "Local\UpdaterFolder-<FNV-1a of the path's UTF-16 units>": a path can be longer than an object name may be.
std::wstring ClaimName(const std::string& folder)
{
    uint64_t hash = 14695981039346656037ull;
    for (const wchar_t unit : ComparablePath(folder)) {
        for (const unsigned byte : {unit & 0xFFu, (unit >> 8) & 0xFFu}) {
            hash ^= byte;
            hash *= 1099511628211ull;
        }
    }
    wchar_t digits[17] = {};
    for (int i = 15; i >= 0; --i, hash >>= 4)
        digits[i] = L"0123456789ABCDEF"[hash & 0xF];
    return std::wstring(L"Local\\UpdaterFolder-") + digits;
}

LONG ReadField(volatile LONG* field)
{
    return InterlockedCompareExchange(field, 0, 0);
}

// The first's id from the mailbox, waited for briefly; 0 when it never came.
DWORD ReadFirstId(CMailbox* mailbox)
{
    for (unsigned waited = 0;; waited += PollMs) {
        const LONG id = ReadField(&mailbox->ProcessId);
        if (id != 0 || waited >= PidWaitMs)
            return static_cast<DWORD>(id);
        Sleep(PollMs);
    }
}

struct CWindowSearch {
    DWORD ProcessId;
    HWND Found;
};

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<CWindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->ProcessId || !IsWindowVisible(window))
        return TRUE;
    search->Found = window;
    return FALSE;
}

// The process's top-level window nearest the top, waited for; null when it shows none in time.
HWND WaitForVisibleWindow(DWORD processId)
{
    for (unsigned waited = 0;; waited += PollMs) {
        CWindowSearch search = {processId, nullptr};
        EnumWindows(VisitTopLevel, reinterpret_cast<LPARAM>(&search));
        if (search.Found || waited >= WindowWaitMs)
            return search.Found;
        Sleep(PollMs);
    }
}

} // namespace

struct CSingleInstance::CClaim {
    std::wstring Name;
    CKernelHandle Mapping;
    CView Mailbox; // a CMailbox
    bool First = true;
    DWORD FirstId = 0;
};

CSingleInstance::CSingleInstance(const std::string& folder, EKind kind) : Claim(new CClaim)
{
    const std::wstring& name = Claim->Name = ClaimName(folder);
    Claim->Mapping.reset(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CMailbox), name.c_str()));
    const DWORD error = GetLastError();
    if (!Claim->Mapping) {
        // Denied: a holder whose object this process may not open, such as an updater run as administrator.
        Claim->First = error != ERROR_ACCESS_DENIED;
        return;
    }
    Claim->First = error != ERROR_ALREADY_EXISTS;
    Claim->Mailbox.reset(MapViewOfFile(Claim->Mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    auto* mailbox = static_cast<CMailbox*>(Claim->Mailbox.get());
    if (Claim->First) {
        if (mailbox) {
            // The kind before the id: a second start that sees the id sees the kind.
            InterlockedExchange(&mailbox->Kind, static_cast<LONG>(kind));
            InterlockedExchange(&mailbox->ProcessId, static_cast<LONG>(GetCurrentProcessId()));
        }
        return;
    }
    Claim->FirstId = mailbox ? ReadFirstId(mailbox) : 0;
    // A second start lets go at once, so that the folder is free the moment the first ends.
    Claim->Mailbox.reset();
    Claim->Mapping.reset();
}

CSingleInstance::~CSingleInstance() = default;

bool CSingleInstance::IsFirst() const
{
    return Claim->First;
}

uint32_t CSingleInstance::FirstProcessId() const
{
    return Claim->First ? GetCurrentProcessId() : Claim->FirstId;
}

bool CSingleInstance::AskAheadToStop() const
{
    if (Claim->First)
        return false;
    const CKernelHandle mapping(OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, Claim->Name.c_str()));
    const CView view(mapping ? MapViewOfFile(mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0) : nullptr);
    auto* mailbox = static_cast<CMailbox*>(view.get());
    if (!mailbox || ReadFirstId(mailbox) == 0 || ReadField(&mailbox->Kind) != static_cast<LONG>(EKind::Ahead))
        return false;
    InterlockedExchange(&mailbox->StopAsked, 1);
    return true;
}

bool CSingleInstance::StopAsked() const
{
    auto* mailbox = static_cast<CMailbox*>(Claim->Mailbox.get());
    return Claim->First && mailbox && ReadField(&mailbox->StopAsked) != 0;
}

bool CSingleInstance::BringFirstForward() const
{
    const uint32_t processId = FirstProcessId();
    if (Claim->First || processId == 0)
        return false;
    HWND window = WaitForVisibleWindow(processId);
    if (!window)
        return false;
    // Asynchronous: a first that hangs must not hang this start too.
    if (IsIconic(window))
        ShowWindowAsync(window, SW_RESTORE);
    SetForegroundWindow(window);
    return true;
}
