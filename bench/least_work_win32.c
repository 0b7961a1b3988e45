/* The least work the job takes on Windows, as a reference for the benchmark
 * under Wine: the set file, then FindFirstFile/FindNextFile, and per scenery
 * file CreateFile, WriteFile at offset 1 and CloseHandle, with no checks at
 * all; each file's line buffered and written in blocks. */
#include <string.h>
#include <windows.h>

static char out[1 << 16];
static DWORD used;

static void flush_out(void) {
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out, used, &written, NULL);
    used = 0;
}

static void put(const char* text) {
    size_t n = strlen(text);
    if (used + n > sizeof out) flush_out();
    memcpy(out + used, text, n);
    used += (DWORD)n;
}

int main(void) {
    unsigned char header[512];
    DWORD length = 0, written;
    HANDLE world = CreateFileA("WORLD.VIS", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ReadFile(world, header, sizeof header, &length, NULL);
    memcpy(header + 36, "QVN ", 4);
    header[324] = header[328] = 0xAA;
    HANDLE set = CreateFileA("QVN.VIS", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    WriteFile(set, header, length, &written, NULL);
    CloseHandle(set);
    const unsigned char marker = 0xAA;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA("*.BGL", &entry);
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &entry)) {
        if (entry.cFileName[7] == '3') continue;
        HANDLE file = CreateFileA(entry.cFileName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        put("Patching ");
        put(entry.cFileName);
        put("\r\n");
        OVERLAPPED at = {0};
        at.Offset = 1;
        WriteFile(file, &marker, 1, &written, &at);
        CloseHandle(file);
    }
    FindClose(search);
    flush_out();
    CloseHandle(world);
    return 0;
}
