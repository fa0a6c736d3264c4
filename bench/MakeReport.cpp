// Writes a generated report of COUNT records (the benchmarks' varied report) to OUT.ksr, for
// the whole-program comparisons of bench/cli-info.sh.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ReportFiles.h"

int main(int argc, char** argv) {
    using namespace kestrion;
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrion_make_report COUNT OUT.ksr\n");
        return 2;
    }
    const long long count = std::atoll(argv[1]);
    if (count < 1 || count > 65534) {
        std::fprintf(stderr, "COUNT must be 1 to 65534\n");
        return 2;
    }
    SilentOperator messages;
    if (!MakeReport(count)->OnSaveDocument(FromUtf8(argv[2]), messages)) {
        std::fprintf(stderr, "%s could not be written\n", argv[2]);
        return 1;
    }
    return 0;
}
