// Il foglio separato da tabulazioni, nella convenzione comune dei fogli di calcolo.
#include "piattaforma/testo/testo.h"

namespace testo {

namespace {

bool da_racchiudere(std::string_view campo) {
    return campo.find_first_of("\t\"\r\n") != std::string_view::npos;
}

}  // namespace

std::string scrivi_tsv(const std::vector<Riga>& righe) {
    std::string out;
    for (const Riga& riga : righe) {
        if (riga.size() == 1 && riga[0].empty()) {
            out += "\"\"\n";
            continue;
        }
        for (std::size_t k = 0; k < riga.size(); ++k) {
            if (k > 0) out.push_back('\t');
            const std::string& campo = riga[k];
            if (!da_racchiudere(campo)) {
                out += campo;
                continue;
            }
            out.push_back('"');
            for (char c : campo) {
                if (c == '"') out.push_back('"');
                out.push_back(c);
            }
            out.push_back('"');
        }
        out.push_back('\n');
    }
    return out;
}

std::vector<Riga> leggi_tsv(std::string_view testo) {
    std::vector<Riga> righe;
    Riga riga;
    std::string campo;
    std::size_t numero_riga = 1;    // riga fisica corrente, per i messaggi
    std::size_t riga_apertura = 0;  // dove si è aperto il campo fra apici
    bool in_riga = false;           // la riga logica ha già un campo cominciato
    std::size_t i = 0;
    const std::size_t n = testo.size();

    const auto chiudi_campo = [&] {
        riga.push_back(std::move(campo));
        campo.clear();
    };
    const auto chiudi_riga = [&] {
        chiudi_campo();
        righe.push_back(std::move(riga));
        riga.clear();
        in_riga = false;
    };
    // Consuma un fine riga (LF, CRLF o CR) che comincia in i.
    const auto salta_a_capo = [&] {
        if (testo[i] == '\r' && i + 1 < n && testo[i + 1] == '\n') ++i;
        ++i;
        ++numero_riga;
    };

    while (i < n) {
        const char c = testo[i];
        if (!in_riga && (c == '\n' || c == '\r')) {
            salta_a_capo();  // riga vuota: si salta
            continue;
        }
        in_riga = true;
        // Un campo comincia fra apici solo se il doppio apice è il suo primo
        // carattere. Dopo un apice di chiusura non può venire un altro apice (sarebbe
        // stato un apice raddoppiato), quindi un campo vuoto qui è appena cominciato.
        if (c == '"' && campo.empty()) {
            // Campo fra apici: fino all'apice non raddoppiato che lo chiude.
            riga_apertura = numero_riga;
            ++i;
            bool chiuso = false;
            while (i < n) {
                const char d = testo[i];
                if (d == '"') {
                    if (i + 1 < n && testo[i + 1] == '"') {
                        campo.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    chiuso = true;
                    break;
                }
                if (d == '\n' || (d == '\r' && !(i + 1 < n && testo[i + 1] == '\n'))) ++numero_riga;
                campo.push_back(d);
                ++i;
            }
            if (!chiuso)
                throw ErroreValore("foglio: doppio apice non chiuso alla riga " +
                                   std::to_string(riga_apertura));
            // Dopo l'apice di chiusura il campo continua come un campo normale.
            continue;
        }
        if (c == '\t') {
            chiudi_campo();
            ++i;
            continue;
        }
        if (c == '\n' || c == '\r') {
            chiudi_riga();
            salta_a_capo();
            continue;
        }
        campo.push_back(c);
        ++i;
    }
    if (in_riga) chiudi_riga();
    return righe;
}

}  // namespace testo
