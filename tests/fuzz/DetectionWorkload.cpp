// Detects the encoding of a file's bytes repeated to a given size, once: the work whose
// growth with the size tests/fuzz/detection-work.sh measures.
#include "codepages/Detection.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE SIZE\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    if (!file.eof() && file.fail()) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    const std::size_t size = std::strtoull(argv[2], nullptr, 10);
    std::vector<std::uint8_t> sample(size, ' ');
    for (std::size_t i = 0; !bytes.empty() && i < size; ++i) sample[i] = bytes[i % bytes.size()];
    const qts::Detection detection = qts::detectEncoding(sample);
    std::printf("%.*s\n", static_cast<int>(qts::detectedName(detection).size()),
                qts::detectedName(detection).data());
    return 0;
}
