// The command-line program; its commands land with the command-line issue.
#include <cstdio>

int main() {
    std::fputs("Error: the marlinde command line is not available in this build yet\n", stderr);
    return 1;
}
