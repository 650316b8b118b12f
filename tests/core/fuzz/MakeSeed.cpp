// Writes the loader tests' well-formed image (with imports) as the fuzzer's first seed.
#include "../PeImage.h"

#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    kestrova::test::PeImageOptions options;
    options.imports = true;
    std::ofstream(argv[1], std::ios::binary) << kestrova::test::PeImage(options).bytes();
    return 0;
}
