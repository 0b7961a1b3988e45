// Linked into patch-faults.exe in place of the system's own entries for a
// few calls, so that the Windows build meets what Wine cannot stage: the
// fault QVN_FAULT names (KIND or KIND:NAME[:NUMBER]) happens, every other
// call goes to the system as it would.
//   reparse:NAME            NAME is a reparse point: listed so, and so when opened without following it,
//                           with an index of its own
//   reparse-at-open:NAME    NAME becomes one after the listing: opened without following it, it is one
//   refused:NAME:ERROR      an open of NAME to write fails with the Win32 error number ERROR
//   short-reads             every ReadFile delivers at most 100 bytes
//   listing-fails-after:N   a listing fails (ERROR_IO_DEVICE) once it has given N entries
//   console-close-at:N      the N-th open to write of a .BGL file meets a console close, and the
//                           process ends as Windows ends it once the handlers have returned
//   gate-at:N               the N-th open to write of a .BGL file waits until a file GO is in the directory
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <winternl.h>

namespace {

// The system's own entry of the call substituted here.
template <typename Call>
Call real(Call, const char* library, const char* name) {
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(library), name)));
}

struct {
    char kind[32];
    char name[16];
    unsigned long number;
} fault = {};

bool fault_is(const char* kind) {
    static bool read = false;
    if (!read) {
        read = true;
        const char* text = getenv("QVN_FAULT");
        if (text != nullptr) {
            const char* colon = strchr(text, ':');
            size_t length = colon != nullptr ? static_cast<size_t>(colon - text) : strlen(text);
            if (length < sizeof fault.kind) memcpy(fault.kind, text, length);
            if (colon != nullptr) {
                const char* number = strchr(colon + 1, ':');
                size_t name_length = number != nullptr ? static_cast<size_t>(number - colon - 1) : strlen(colon + 1);
                if (name_length < sizeof fault.name) memcpy(fault.name, colon + 1, name_length);
                fault.number = strtoul(number != nullptr ? number + 1 : colon + 1, nullptr, 10);
            }
        }
    }
    return strcmp(fault.kind, kind) == 0;
}

bool names_the_fault(const char* name) {
    return _stricmp(name, fault.name) == 0;
}

bool is_scenery_name(const char* name) {
    size_t length = strlen(name);
    return length > 4 && _stricmp(name + length - 4, ".BGL") == 0;
}

// The handle an open without following a reparse point gave NAME.
HANDLE reparse_handle = INVALID_HANDLE_VALUE;
PHANDLER_ROUTINE control_handler = nullptr;
unsigned long scenery_opens = 0;

DWORD WINAPI send_console_close(void*) {
    control_handler(CTRL_CLOSE_EVENT);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void at_a_scenery_open() {
    ++scenery_opens;
    if (fault_is("console-close-at") && scenery_opens == fault.number && control_handler != nullptr) {
        HANDLE sender = CreateThread(nullptr, 0, send_console_close, nullptr, 0, nullptr);
        WaitForSingleObject(sender, 1000);  // a handler that holds the close keeps the thread waiting
    }
    if (fault_is("gate-at") && scenery_opens == fault.number)
        for (int tries = 0; tries < 1200 && GetFileAttributesA("GO") == INVALID_FILE_ATTRIBUTES; ++tries) Sleep(100);
}

HANDLE WINAPI create_file(LPCSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE model) {
    static auto next = real(&CreateFileA, "kernel32", "CreateFileA");
    bool to_write = (access & GENERIC_WRITE) != 0;
    if (to_write && is_scenery_name(name)) at_a_scenery_open();
    if (fault_is("refused") && to_write && names_the_fault(name)) {
        SetLastError(fault.number);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = next(name, access, sharing, security, disposition, flags, model);
    bool reparse = fault_is("reparse") || fault_is("reparse-at-open");
    if (reparse && names_the_fault(name) && (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0) reparse_handle = handle;
    return handle;
}

// A reparse point's own index, which Windows gives where the run asks of
// the link itself: no file's that the link gives.
const uint64_t link_index = 0x7AB1E5;

DWORD reparse_attribute(HANDLE handle) {
    return handle == reparse_handle && handle != INVALID_HANDLE_VALUE ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
}

BOOL WINAPI close_handle(HANDLE handle) {
    static auto next = real(&CloseHandle, "kernel32", "CloseHandle");
    if (handle == reparse_handle) reparse_handle = INVALID_HANDLE_VALUE;
    return next(handle);
}

BOOL WINAPI file_information(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information) {
    static auto next = real(&GetFileInformationByHandle, "kernel32", "GetFileInformationByHandle");
    BOOL told = next(handle, information);
    if (told && reparse_attribute(handle) != 0) {
        information->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        information->nFileIndexHigh = static_cast<DWORD>(link_index >> 32);
        information->nFileIndexLow = static_cast<DWORD>(link_index);
    }
    return told;
}

BOOL WINAPI read_file(HANDLE file, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED at) {
    static auto next = real(&ReadFile, "kernel32", "ReadFile");
    return next(file, buffer, fault_is("short-reads") && count > 100 ? 100 : count, got, at);
}

unsigned long entries_listed = 0;

void mark_listed(FILE_ID_BOTH_DIR_INFO* record) {
    char name[MAX_PATH];
    int length = WideCharToMultiByte(CP_ACP, 0, record->FileName, record->FileNameLength / sizeof(wchar_t), name,
                                     sizeof name - 1, nullptr, nullptr);
    name[length] = '\0';
    if (fault_is("reparse") && names_the_fault(name)) {
        record->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        record->FileId.QuadPart = link_index;
    }
}

// A listing's block of records, counted from the listing's start.
BOOL WINAPI information_by_class(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID buffer, DWORD size) {
    static auto next = real(&GetFileInformationByHandleEx, "kernel32", "GetFileInformationByHandleEx");
    bool listing = kind == FileIdBothDirectoryInfo || kind == FileIdBothDirectoryRestartInfo;
    if (kind == FileIdBothDirectoryRestartInfo) entries_listed = 0;
    bool failing = listing && fault_is("listing-fails-after");
    if (failing && entries_listed >= fault.number) {
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    }
    BOOL told = next(handle, kind, buffer, size);
    for (auto* record = static_cast<FILE_ID_BOTH_DIR_INFO*>(buffer); told && listing;
         record = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<char*>(record) + record->NextEntryOffset)) {
        mark_listed(record);
        if (failing && ++entries_listed == fault.number) record->NextEntryOffset = 0;  // the rest never comes
        if (record->NextEntryOffset == 0) break;
    }
    return told;
}

BOOL WINAPI set_control_handler(PHANDLER_ROUTINE handler, BOOL add) {
    static auto next = real(&SetConsoleCtrlHandler, "kernel32", "SetConsoleCtrlHandler");
    if (add) control_handler = handler;
    return next(handler, add);
}

}  // namespace

extern "C" {
void* __imp_CreateFileA = reinterpret_cast<void*>(create_file);
void* __imp_CloseHandle = reinterpret_cast<void*>(close_handle);
void* __imp_GetFileInformationByHandle = reinterpret_cast<void*>(file_information);
void* __imp_ReadFile = reinterpret_cast<void*>(read_file);
void* __imp_GetFileInformationByHandleEx = reinterpret_cast<void*>(information_by_class);
void* __imp_SetConsoleCtrlHandler = reinterpret_cast<void*>(set_control_handler);

NTSTATUS NTAPI NtQueryInformationFile(HANDLE handle, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                      FILE_INFORMATION_CLASS kind) {
    static auto next = real(&NtQueryInformationFile, "ntdll", "NtQueryInformationFile");
    NTSTATUS told = next(handle, status, information, length, kind);
    if (told >= 0 && kind == FileBasicInformation)
        static_cast<FILE_BASIC_INFORMATION*>(information)->FileAttributes |= reparse_attribute(handle);
    if (told >= 0 && kind == FileInternalInformation && reparse_attribute(handle) != 0)
        static_cast<FILE_INTERNAL_INFORMATION*>(information)->IndexNumber.QuadPart = link_index;
    return told;
}
}
