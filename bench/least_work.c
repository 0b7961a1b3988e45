/* The least work the job takes, as a reference for the benchmark: the set
 * file and one positioned write per scenery file, with no checks at all.
 * With --lines it also prints each file's line, buffered by stdio, as the
 * floor for output that goes somewhere (a pipe, a file); with --look-up too
 * it makes the calls that output into a file asks of patch besides (a stat
 * of each scenery name in a listing of its own, an fstat of each open file),
 * as the floor of that rule. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int lines = argc > 1 && strcmp(argv[1], "--lines") == 0;
    int look_up = argc > 2 && strcmp(argv[2], "--look-up") == 0;
    struct stat status;
    unsigned char header[512];
    int world = open("WORLD.VIS", O_RDONLY);
    ssize_t length = read(world, header, sizeof header);
    memcpy(header + 36, "QVN ", 4);
    header[324] = header[328] = 0xAA;
    int set = open("QVN.VIS", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    write(set, header, length > 0 ? (size_t)length : 0);
    close(set);
    if (look_up) {
        DIR* listing = opendir(".");
        for (struct dirent* entry; (entry = readdir(listing)) != NULL;) {
            size_t n = strlen(entry->d_name);
            if (n >= 4 && strcmp(entry->d_name + n - 4, ".BGL") == 0) stat(entry->d_name, &status);
        }
        closedir(listing);
    }
    DIR* directory = opendir(".");
    const unsigned char marker = 0xAA;
    for (struct dirent* entry; (entry = readdir(directory)) != NULL;) {
        size_t n = strlen(entry->d_name);
        if (n < 4 || strcmp(entry->d_name + n - 4, ".BGL") != 0 || entry->d_name[7] == '3') continue;
        int fd = open(entry->d_name, O_WRONLY);
        if (look_up) fstat(fd, &status);
        if (lines) {
            fputs("Patching ", stdout);
            fputs(entry->d_name, stdout);
            putchar('\n');
        }
        pwrite(fd, &marker, 1, 1);
        close(fd);
    }
    close(world);
    return 0;
}
