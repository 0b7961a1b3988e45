// hold-open NAME [locked|unshared]: holds NAME open to read and write,
// sharing both, as the running host may hold WORLD.VIS; "locked" also takes
// the lock that a run takes (one byte far past any content) and shares
// deletion too, so that only a run's own open can refuse a rename over the
// file; "unshared" opens it to read sharing it with nobody. Prints "held" once it has the file and
// lets go when its standard input ends.
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    const char* how = argc == 3 ? argv[2] : "";
    bool unshared = strcmp(how, "unshared") == 0;
    bool locked = strcmp(how, "locked") == 0;
    DWORD sharing = unshared ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | (locked ? FILE_SHARE_DELETE : 0);
    HANDLE file = CreateFileA(argv[1], unshared ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    OVERLAPPED at = {};
    at.OffsetHigh = 0x7FFFFFFF;
    if (locked && !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return 1;
    DWORD count = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &count, nullptr);
    char c;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &count, nullptr) && count > 0) {
    }
    CloseHandle(file);
    return 0;
}
