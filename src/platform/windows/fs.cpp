// Directories on Windows: the root opened with FILE_FLAG_BACKUP_SEMANTICS
// through the \\?\ form of its path, every other directory relative to its
// open parent with NtCreateFile (its RootDirectory), refusing reparse points
// unless links are followed; listed in batches with
// GetFileInformationByHandleEx (FileFullDirectoryInfo), which brings every
// entry's name, attributes, reparse tag, size and last-write time, so no
// entry needs a call of its own.
#include <windows.h>
#include <winternl.h>

#include <cstring>

#include "base/thread_scratch.h"
#include "platform/fs.h"
#include "platform/windows/attr_windows.h"
#include "platform/windows/system_error.h"
#include "platform/windows/win_text.h"

namespace dh::platform {

namespace {

// Room for each batch of directory records.
constexpr size_t kBatchBytes = 64 * 1024;
// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 116444736000000000LL;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE toHandle(const Dir& dir) { return reinterpret_cast<HANDLE>(dir.handle()); }

FileTime fileTimeOf(int64_t ticks) {
    int64_t t = ticks - kEpochDelta;
    int64_t sec = t / 10000000;
    int64_t rem = t % 10000000;
    if (rem < 0) {
        rem += 10000000;
        --sec;
    }
    return FileTime{sec, static_cast<int32_t>(rem * 100), true};
}

int64_t ticksOf(FILETIME ft) {
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

Info infoOf(uint32_t attrs, uint32_t tag, int64_t size, int64_t writeTicks) {
    Info info;
    info.flags = win::kindFlags(attrs, tag);
    info.size = (attrs & win::kAttrDirectory) ? 0 : size;
    info.mtime = fileTimeOf(writeTicks);
    return info;
}

HANDLE openDirectoryHandle(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// NtCreateFile and its status translation, from ntdll, which every process
// has loaded.
struct Ntdll {
    using CreateFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                      ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
    using ToDosFn = ULONG(NTAPI*)(NTSTATUS);
    CreateFn create = nullptr;
    ToDosFn toDos = nullptr;
};

const Ntdll& ntdll() {
    static const Ntdll fns = [] {
        Ntdll n;
        if (HMODULE m = GetModuleHandleW(L"ntdll.dll")) {
            n.create = reinterpret_cast<Ntdll::CreateFn>(reinterpret_cast<void*>(GetProcAddress(m, "NtCreateFile")));
            n.toDos = reinterpret_cast<Ntdll::ToDosFn>(reinterpret_cast<void*>(GetProcAddress(m, "RtlNtStatusToDosError")));
        }
        return n;
    }();
    return fns;
}

// Names longer than this many UTF-16 units do not fit one UNICODE_STRING.
constexpr size_t kMaxNtName = 32767;

// Opens the relative `name` below the open directory `base` as a directory.
// With `reparse`, a reparse point is opened itself instead of what it
// leads to. INVALID_HANDLE_VALUE and `err` on failure.
HANDLE openRelative(HANDLE base, const std::wstring& name, bool reparse, DWORD& err) {
    const Ntdll& nt = ntdll();
    if (!nt.create || !nt.toDos) {
        err = ERROR_PROC_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    if (name.size() > kMaxNtName) {
        err = ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING us;
    us.Buffer = const_cast<wchar_t*>(name.data());
    us.Length = us.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &us, 0, base, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE h = INVALID_HANDLE_VALUE;
    constexpr ULONG kOpenExisting = 1;  // FILE_OPEN
    ULONG options = FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;
    if (reparse) options |= FILE_OPEN_REPARSE_POINT;
    NTSTATUS st = nt.create(&h, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &oa, &io, nullptr, 0,
                            kShareAll, kOpenExisting, options, nullptr, 0);
    if (st < 0) {
        err = nt.toDos(st);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// Volume serial number and file index: the same for every way to one file.
bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x, y;
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

// Opens one element `name` below `base`. Refusing links, the reparse point
// itself is opened and its attributes decide: a link is closed again and
// refused; another reparse point (a cloud-file placeholder) is opened once
// more the usual way, which must reach the same directory.
Expected<Dir> openElement(HANDLE base, std::string_view name, bool refuse) {
    std::wstring wname;
    win::appendWide(wname, name);
    DWORD err = 0;
    HANDLE h = openRelative(base, wname, refuse, err);
    if (h == INVALID_HANDLE_VALUE) return fail(win::sysError("open", name, err));
    if (!refuse) return Dir(reinterpret_cast<intptr_t>(h));
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
        err = GetLastError();
        CloseHandle(h);
        return fail(win::sysError("open", name, err));
    }
    if (!(tag.FileAttributes & win::kAttrReparsePoint)) return Dir(reinterpret_cast<intptr_t>(h));
    if (win::kindFlags(tag.FileAttributes, tag.ReparseTag) & kind::Link) {
        CloseHandle(h);
        return fail(Error("open " + std::string(name) + ": is a link", ErrorKind::Link));
    }
    HANDLE through = openRelative(base, wname, false, err);
    if (through == INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return fail(win::sysError("open", name, err));
    }
    const bool same = sameFile(h, through);
    CloseHandle(h);
    if (!same) {
        CloseHandle(through);
        return fail(Error("open " + std::string(name) + ": is a link", ErrorKind::Link));
    }
    return Dir(reinterpret_cast<intptr_t>(through));
}

// Records of one batch are 8-byte aligned; so is this buffer.
struct Batch {
    std::vector<uint64_t> words = std::vector<uint64_t>(kBatchBytes / sizeof(uint64_t));
    void* data() { return words.data(); }
    DWORD size() const { return static_cast<DWORD>(words.size() * sizeof(uint64_t)); }
};

}  // namespace

void Dir::close() {
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = -1;
    }
}

Expected<Dir> openDir(const std::string& path) {
    HANDLE h = openDirectoryHandle(win::extendedPath(path));
    if (h == INVALID_HANDLE_VALUE) return fail(win::sysError("open", path, GetLastError()));
    return Dir(reinterpret_cast<intptr_t>(h));
}

Expected<Dir> openDirAt(const Dir& parent, std::string_view name, Links links) {
    return openElement(toHandle(parent), name, links == Links::Refuse);
}

Expected<Dir> openDirBelow(const Dir& base, std::string_view path, Links links) {
    if (links == Links::Follow) {
        std::wstring wpath;
        win::appendWide(wpath, path);
        DWORD err = 0;
        if (HANDLE h = openRelative(toHandle(base), wpath, false, err); h != INVALID_HANDLE_VALUE)
            return Dir(reinterpret_cast<intptr_t>(h));
        if (err != ERROR_FILENAME_EXCED_RANGE) return fail(win::sysError("open", path, err));
    }
    // Element by element, so that each is checked (or the path is too long
    // for one call).
    Dir cur;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('\\', at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) {
            auto next = openElement(cur.isOpen() ? toHandle(cur) : toHandle(base), path.substr(at, end - at),
                                    links == Links::Refuse);
            if (!next) return fail(next.error());
            cur = std::move(*next);
        }
        at = end + 1;
    }
    if (!cur.isOpen()) return fail(win::sysError("open", path, ERROR_INVALID_NAME));
    return cur;
}

bool pathWithinLimit(std::string_view path) {
    // The \\?\UNC\ form of a share path is the longest prefix; a UTF-8
    // path has no more UTF-16 units than bytes.
    constexpr size_t kPrefix = 8;
    if (path.size() + kPrefix <= kMaxNtName) return true;
    return win::extendedPath(path).size() <= kMaxNtName;
}

// Windows sets no per-process limit on open handles that a walk would meet.
std::optional<int64_t> handlesLeft() { return std::nullopt; }

// FindFirstFileEx gives each entry's size and times with its name.
bool listingsCarryInfo() { return true; }

Status readDir(const Dir& dir, const std::string& path, Listing& out) {
    Batch& batch = threadScratch<Batch>();
    out.entries.clear();
    out.infos.clear();
    out.storage.clear();

    // Names go into the storage as UTF-8 first; the entries point into it
    // only once it has stopped growing.
    std::vector<size_t> nameEnds;
    std::string name;
    bool first = true;
    // A read that fails keeps the entries read before it.
    DWORD failed = ERROR_SUCCESS;
    for (;;) {
        FILE_INFO_BY_HANDLE_CLASS cls = first ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo;
        first = false;
        if (!GetFileInformationByHandleEx(toHandle(dir), cls, batch.data(), batch.size())) {
            DWORD err = GetLastError();
            if (err != ERROR_NO_MORE_FILES) failed = err;
            break;
        }
        auto* p = static_cast<const unsigned char*>(batch.data());
        for (;;) {
            auto* rec = reinterpret_cast<const FILE_FULL_DIR_INFO*>(p);
            std::wstring_view wname(rec->FileName, rec->FileNameLength / sizeof(wchar_t));
            if (wname != L"." && wname != L"..") {
                name.clear();
                win::appendUtf8(name, wname);
                out.storage.insert(out.storage.end(), name.begin(), name.end());
                nameEnds.push_back(out.storage.size());
                // For a reparse point the EaSize field carries the reparse tag.
                out.infos.push_back(infoOf(rec->FileAttributes, rec->EaSize, rec->EndOfFile.QuadPart,
                                           rec->LastWriteTime.QuadPart));
            }
            if (rec->NextEntryOffset == 0) break;
            p += rec->NextEntryOffset;
        }
    }

    out.entries.resize(nameEnds.size());
    size_t start = 0;
    for (size_t i = 0; i < nameEnds.size(); ++i) {
        out.entries[i].name = std::string_view(out.storage.data() + start, nameEnds[i] - start);
        out.entries[i].flags = out.infos[i].flags;
        start = nameEnds[i];
    }
    if (failed != ERROR_SUCCESS) return fail(win::sysError("readdir", path, failed));
    return {};
}

Expected<Info> entryInfo(const Dir&, const Listing& listing, size_t index, std::string_view path) {
    if (index < listing.infos.size()) return listing.infos[index];
    return fail(win::sysError("readdir", path, ERROR_INVALID_PARAMETER));
}

Expected<Info> lookupPath(const std::string& path) {
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows links to the end.
    HANDLE h = CreateFileW(win::extendedPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(win::sysError("CreateFile", path, GetLastError()));
    BY_HANDLE_FILE_INFORMATION bh;
    if (!GetFileInformationByHandle(h, &bh)) {
        DWORD err = GetLastError();
        CloseHandle(h);
        return fail(win::sysError("GetFileInformationByHandle", path, err));
    }
    uint32_t tag = 0;
    if (bh.dwFileAttributes & win::kAttrReparsePoint) {
        // A reparse point that opening does not pass through (a placeholder,
        // a deduplicated file): its tag decides its kind.
        FILE_ATTRIBUTE_TAG_INFO tagInfo;
        if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tagInfo, sizeof tagInfo))
            tag = tagInfo.ReparseTag;
    }
    CloseHandle(h);
    int64_t size = static_cast<int64_t>((static_cast<uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow);
    return infoOf(bh.dwFileAttributes, tag, size, ticksOf(bh.ftLastWriteTime));
}

Expected<Info> lookupAt(const Dir&, std::string_view, std::string_view path) {
    return lookupPath(std::string(path));
}

}  // namespace dh::platform
