#include "app/driver.h"
#include "run.h"

int main(int argc, char** argv) {
    return kestrel::run(argc, argv, kestrel::app::doorMain);
}
