#include "piattaforma/sistema/rilancio.h"

namespace sistema {

std::string riga_per_windows(const std::vector<std::string>& argomenti) {
    std::string riga;
    for (const std::string& a : argomenti) {
        if (!riga.empty()) riga += ' ';
        riga += '"';
        std::size_t barre = 0;
        for (char c : a) {
            if (c == '\\') {
                ++barre;
                continue;
            }
            if (c == '"') {
                // Le barre prima di una virgoletta raddoppiano, e la virgoletta ne vuole una.
                riga.append(barre * 2 + 1, '\\');
            } else {
                riga.append(barre, '\\');
            }
            barre = 0;
            riga += c;
        }
        // Prima della virgoletta di chiusura le barre raddoppiano.
        riga.append(barre * 2, '\\');
        riga += '"';
    }
    return riga;
}

}  // namespace sistema
