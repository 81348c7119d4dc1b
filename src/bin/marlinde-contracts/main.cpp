// The contracts tool; its commands land with the contracts issue.
#include <cstdio>

int main() {
    std::fputs("Error: marlinde-contracts is not available in this build yet\n", stderr);
    return 1;
}
