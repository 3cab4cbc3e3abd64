#include "app/driver.h"
#include "host/linux/linux_host.h"

int main(int argc, char** argv) {
    return kestrel::host::linuxhost::runHost(argc, argv, kestrel::app::doorMain);
}
