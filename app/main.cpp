#include <cstdio>

#ifndef QZ_VERSION
#define QZ_VERSION "0.0.0"
#endif

int main() {
    std::printf("zorbmq %s\n", QZ_VERSION);
    return 0;
}
