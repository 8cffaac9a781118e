#include <cstdio>

int main() {
    std::puts("qts-decoder: the interactive program is being built; nothing to run yet.");
    return 0;
}
