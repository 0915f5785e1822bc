// fucina --uscita CARTELLA [--edizione steam|epic] [--scala piccola|piena|N] [--seme S]
//        [--managed CARTELLA] [--font FILE]
// Forgia la copia del gioco di prova (vedi fucina.h). Esce con 0 se l'ha scritta, 1
// se si è fermata, 2 per un uso sbagliato.
#include <charconv>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fucina/fucina.h"
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"

namespace {

constexpr const char* USO =
    "uso: fucina --uscita CARTELLA [--edizione steam|epic] [--scala piccola|piena|N] "
    "[--seme S] [--managed CARTELLA] [--font FILE]";

}  // namespace

int main(int argc, char** argv) {
    sistema::prepara_console();
    auto arg = sistema::argomenti(argc, argv);
    fucina::Opzioni o;
    bool uscita = false;
    try {
        for (std::size_t i = 0; i < arg.size(); ++i) {
            const std::string& a = arg[i];
            if (i + 1 >= arg.size()) throw std::invalid_argument(a);
            const std::string& v = arg[++i];
            if (a == "--uscita") {
                o.uscita = sistema::percorso_da_utf8(v);
                uscita = true;
            } else if (a == "--edizione") {
                o.edizione = fucina::edizione_da_testo(v);
            } else if (a == "--scala") {
                fucina::misure_da_testo(v);
                o.scala = v;
            } else if (a == "--seme") {
                auto [fine, err] = std::from_chars(v.data(), v.data() + v.size(), o.seme);
                if (err != std::errc{} || fine != v.data() + v.size())
                    throw std::invalid_argument(v);
            } else if (a == "--managed") {
                o.managed = sistema::percorso_da_utf8(v);
            } else if (a == "--font") {
                o.font = sistema::percorso_da_utf8(v);
            } else {
                throw std::invalid_argument(a);
            }
        }
    } catch (const std::exception& e) {
        sistema::stampa(std::string("argomento non valido: ") + e.what());
        sistema::stampa(USO);
        return 2;
    }
    if (!uscita) {
        sistema::stampa(USO);
        return 2;
    }
    try {
        auto r = fucina::forgia(o);
        for (const auto& [nome, n] : r.oggetti)
            sistema::stampa(testo::formatta("   %-28s %7d oggetti", nome, n));
        sistema::stampa(testo::formatta(
            "VERDETTO fucina: edizione %s, scala %s, %d componenti di testo, %d voci, %d righe "
            "di scheda -> %s",
            std::string(fucina::nome_edizione(o.edizione)), o.scala, r.componenti_testo, r.voci,
            r.righe, sistema::percorso_utf8(r.gioco)));
        return 0;
    } catch (const std::exception& e) {
        sistema::stampa(std::string("FERMO: ") + e.what());
        return 1;
    }
}
