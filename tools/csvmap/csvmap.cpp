#include "tools/csvmap/csvmap.h"

#include "piattaforma/base/errore.h"
#include "piattaforma/testo/testo.h"

namespace csvmap {

namespace {

// Quanti caratteri di una riga sbagliata mostra il messaggio.
constexpr std::size_t CARATTERI_MOSTRATI = 60;

}  // namespace

std::vector<Voce> analizza(std::string_view testo) {
    std::vector<Voce> voci;
    std::size_t inizio = 0;
    while (inizio <= testo.size()) {
        std::size_t fine = testo.find('\n', inizio);
        if (fine == std::string_view::npos) fine = testo.size();
        std::string_view riga = testo.substr(inizio, fine - inizio);
        inizio = fine + 1;
        while (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
        if (riga.empty()) continue;
        const std::size_t pv = riga.find(';');
        if (pv == std::string_view::npos)
            throw ErroreValore(testo::formatta("riga senza ';': %r",
                                               testo::primi_punti(riga, CARATTERI_MOSTRATI)));
        std::string_view valore = riga.substr(pv + 1);
        if (valore.size() >= 2 && valore.front() == '"' && valore.back() == '"')
            valore = valore.substr(1, valore.size() - 2);
        voci.push_back(Voce{std::string(riga.substr(0, pv)), std::string(valore)});
    }
    return voci;
}

std::string componi(const std::vector<Voce>& voci) {
    std::size_t totale = 0;
    for (const Voce& v : voci) totale += v.chiave.size() + v.testo.size() + 4;
    std::string out;
    out.reserve(totale);
    for (std::size_t k = 0; k < voci.size(); ++k) {
        if (k > 0) out.push_back('\n');
        out += voci[k].chiave;
        out += ";\"";
        out += voci[k].testo;
        out.push_back('"');
    }
    return out;
}

}  // namespace csvmap
