/* The reference an idle node is measured beside: a C program that blocks in
   poll() on its standard input until something arrives, and nothing else. */
#include <poll.h>

int main(void) {
    struct pollfd p = {0, POLLIN, 0};
    for (;;)
        if (poll(&p, 1, -1) > 0) return 0;
}
