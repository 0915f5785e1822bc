#include "piattaforma/sistema/argomenti.h"

namespace sistema {

std::vector<std::string> argomenti(int argc, char** argv) {
    std::vector<std::string> r;
    for (int i = 1; i < argc; ++i) r.emplace_back(argv[i]);
    return r;
}

}  // namespace sistema
