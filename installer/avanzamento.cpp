#include "installer/avanzamento.h"

namespace installer {

std::string_view nome_fase(Fase f) {
    switch (f) {
        case Fase::inglese:
            return "inglese";
        case Fase::ricostruzione:
            return "ricostruzione";
        case Fase::copie:
            return "copie";
        case Fase::scrittura:
            return "scrittura";
        case Fase::verifica:
            return "verifica";
        case Fase::ripristino:
            return "ripristino";
    }
    return "inglese";
}

}  // namespace installer
