// Stands for a running program of the sample product: it holds the mutex
// "TamrFtMtx$" by which the product's programs make themselves known, for as
// long as another process keeps a file open without sharing it.
//   usage: qzhold LOCKFILE
// While it holds the mutex, the file LOCKFILE.held exists; the holder deletes
// it when it has let go. It lets go at once when LOCKFILE can be opened (no
// other process holds it), and ends. Exit code 0, or 2 without the mutex.
#include <windows.h>
#include <stdio.h>

static bool held(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: qzhold LOCKFILE\n");
        return 2;
    }
    HANDLE mutex = CreateMutexA(0, TRUE, "TamrFtMtx$");
    if (!mutex)
        return 2;
    char marker[MAX_PATH + 8];
    wsprintfA(marker, "%s.held", argv[1]);
    HANDLE file = CreateFileA(marker, GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_ALWAYS, 0, 0);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    while (held(argv[1]))
        Sleep(100);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    DeleteFileA(marker);
    return 0;
}
