// The desktop program; its shell lands with the desktop shell issue.
#include <cstdio>

int main() {
    std::fputs("Error: the marlinde desktop program is not available in this build yet\n", stderr);
    return 1;
}
