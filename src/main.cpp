#include "host/linux/linux_host.h"
#include "pc/console.h"

int main(int argc, char** argv) {
    return kestrel::host::linuxhost::runHost(argc, argv, [] {
        kestrel::pc::writeLine("Kestrel: the door program is not assembled yet.");
    });
}
