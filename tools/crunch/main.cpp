// kestrel-crunch PICTURE.ans OUTPUT.cpp
// Writes the crunched form of an ANSI picture as the door's closing image.
#include "crunch/picture.h"

#include <fstream>
#include <iostream>
#include <sstream>

// Exits with 2 for wrong usage and 1 for a failure in reading, converting or writing.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kestrel-crunch PICTURE.ans OUTPUT.cpp\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "kestrel-crunch: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    kestrel::tools::Picture picture;
    std::string error = kestrel::tools::parseAnsiPicture(bytes.str(), picture);
    if (!error.empty()) {
        std::cerr << "kestrel-crunch: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    std::vector<std::uint8_t> stream = kestrel::tools::crunchPicture(picture);
    // The generated size constant is a std::uint16_t, so a longer stream would not fit its count.
    if (stream.size() > 0xFFFF) {
        std::cerr << "kestrel-crunch: the stream is longer than 65535 bytes\n";
        return 1;
    }
    std::string origin = argv[1];
    // Keeps the generated header independent of the caller's folder: "art/close.ans" becomes
    // "tools/close.ans", while a bare "close.ans" stays as it is.
    if (auto slash = origin.find_last_of('/'); slash != std::string::npos)
        origin = "tools/" + origin.substr(slash + 1);
    // Opening truncates the output, so it waits until the picture has parsed and the size has
    // passed; an earlier failure leaves an existing file untouched.
    std::ofstream out(argv[2], std::ios::binary);
    out << kestrel::tools::imageSource(stream, origin);
    if (!out) {
        std::cerr << "kestrel-crunch: cannot write " << argv[2] << "\n";
        return 1;
    }
    std::cout << argv[1] << ": " << picture.rows << " rows, " << stream.size() << " bytes\n";
    return 0;
}
