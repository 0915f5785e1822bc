// Banco di misura: forgia la copia del gioco di prova a piena scala (una volta per
// seme, in una cartella sotto build/) e misura nello stesso giro
//   - apertura + salvataggio nella forma dell'originale, senza modifiche, di
//     resources.assets, contro la lettura e l'impronta SHA-256 degli stessi byte
//     (il rapporto fra le due, perché queste macchine sono rumorose);
//   - apertura, salvataggio senza modifiche e scrittura di resources.assets, ciascuno
//     a sé, contro la copia dello stesso file: a pezzi come cat (il rapporto), quella di
//     `sistema` (copia_con_metadati, svuotata sul disco) e la lettura intera e scrittura
//     degli stessi byte (leggi_file e scrivi_file_nuovo, come la scrittura misurata:
//     senza svuotare sul disco);
//   - il tempo della fucina stessa.
//
//   bench [--seme S] [--cartella CARTELLA] [--giri N]
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fucina/fucina.h"
#include "piattaforma/asset/contenitore.h"
#include "piattaforma/impronta/impronta.h"
#include "piattaforma/sistema/argomenti.h"
#include "piattaforma/sistema/cartelle.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/uscita.h"
#include "piattaforma/testo/testo.h"
#include "tools/serializzato/serializzato.h"

namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

constexpr int MAX_GIRI = 100;

double secondi_da(Orologio::time_point inizio) {
    return std::chrono::duration<double>(Orologio::now() - inizio).count();
}

// Forgia la copia piena in `cartella` e dà i secondi che ci ha messo.
double forgia_in(const fs::path& cartella, std::uint64_t seme) {
    fucina::Opzioni o;
    o.uscita = cartella;
    o.scala = "piena";
    o.seme = seme;
    auto t = Orologio::now();
    fucina::forgia(o);
    return secondi_da(t);
}

// Il migliore dei giri di ciascuna fase del contenitore e delle due copie.
struct TempiContenitore {
    double apertura = 1e30, salvataggio = 1e30, scrittura = 1e30, scrittura_atomica = 1e30;
    double copia_sistema = 1e30, copia_byte = 1e30, copia_a_pezzi = 1e30;
};

// Copia come `cat`: pezzi da 1 MiB in un solo buffer riusato, scritti man mano, senza
// svuotare sul disco. È il pavimento della scrittura di un file di quella misura.
void copia_a_pezzi(const fs::path& da, const fs::path& a) {
    std::ofstream uscita(a, std::ios::binary | std::ios::trunc);
    sistema::leggi_a_pezzi(da, sistema::PEZZO_LETTURA, [&](VistaByte pezzo) {
        uscita.write(reinterpret_cast<const char*>(pezzo.data()),
                     static_cast<std::streamsize>(pezzo.size()));
    });
    uscita.close();
    if (!uscita) throw std::runtime_error("la copia a pezzi non si scrive");
}

// Misura le fasi sul file `resources` in `giri` giri, scrivendo in una cartella
// temporanea; il salvataggio deve ridare l'impronta `impronta_originale`.
TempiContenitore misura_contenitore(const fs::path& resources, int giri,
                                    const std::string& impronta_originale) {
    TempiContenitore m;
    const fs::path cartella = sistema::cartella_temporanea("bench-contenitore-");
    const fs::path scritto = cartella / "resources.assets";
    const fs::path atomico = cartella / "resources.assets.atomico";
    const fs::path copia = cartella / "resources.assets.copia";
    try {
        for (int g = 0; g < giri; ++g) {
            auto t = Orologio::now();
            auto env = asset::Contenitore::apri(resources);
            m.apertura = std::min(m.apertura, secondi_da(t));
            t = Orologio::now();
            Byte rifatto = serializzato::salva_come_originale(*env, env->byte_file());
            m.salvataggio = std::min(m.salvataggio, secondi_da(t));
            t = Orologio::now();
            sistema::scrivi_file_nuovo(scritto, rifatto);
            m.scrittura = std::min(m.scrittura, secondi_da(t));
            t = Orologio::now();
            sistema::scrivi_file_atomico(atomico, rifatto);
            m.scrittura_atomica = std::min(m.scrittura_atomica, secondi_da(t));
            if (impronta::sha256(rifatto) != impronta_originale)
                throw std::runtime_error(
                    "il salvataggio senza modifiche non ridà resources.assets");
            env.reset();
            rifatto = Byte{};

            t = Orologio::now();
            sistema::copia_con_metadati(resources, copia);
            m.copia_sistema = std::min(m.copia_sistema, secondi_da(t));
            sistema::rimuovi_file(copia);
            t = Orologio::now();
            {
                const Byte b = sistema::leggi_file(resources);
                sistema::scrivi_file_nuovo(copia, b);
            }
            m.copia_byte = std::min(m.copia_byte, secondi_da(t));
            sistema::rimuovi_file(copia);
            t = Orologio::now();
            copia_a_pezzi(resources, copia);
            m.copia_a_pezzi = std::min(m.copia_a_pezzi, secondi_da(t));
            for (const fs::path& p : {scritto, atomico, copia}) sistema::rimuovi_file(p);
        }
    } catch (...) {
        sistema::rimuovi_albero(cartella, sistema::ATTESE_TEMPORANEA);
        throw;
    }
    sistema::rimuovi_albero(cartella, sistema::ATTESE_TEMPORANEA);
    return m;
}

std::uint64_t numero(const std::string& v, std::uint64_t massimo) {
    std::uint64_t n = 0;
    auto [fine, err] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (err != std::errc{} || fine != v.data() + v.size() || n > massimo)
        throw std::invalid_argument(v);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    sistema::prepara_console();
    auto arg = sistema::argomenti(argc, argv);
    std::uint64_t seme = 1;
    int giri = 3;
    fs::path cartella;
    try {
        for (std::size_t i = 0; i < arg.size(); i += 2) {
            if (i + 1 >= arg.size()) throw std::invalid_argument(arg[i]);
            const std::string& v = arg[i + 1];
            if (arg[i] == "--seme")
                seme = numero(v, UINT64_MAX);
            else if (arg[i] == "--giri")
                giri = std::max<int>(1, static_cast<int>(numero(v, MAX_GIRI)));
            else if (arg[i] == "--cartella")
                cartella = sistema::percorso_da_utf8(v);
            else
                throw std::invalid_argument(arg[i]);
        }
    } catch (const std::exception& e) {
        sistema::stampa(std::string("argomento non valido: ") + e.what());
        sistema::stampa("uso: bench [--seme S] [--cartella CARTELLA] [--giri N]");
        return 2;
    }
    if (cartella.empty())
        cartella = fs::path(MARVOLEN_BUILD) / ("copia-bench-" + std::to_string(seme));

    try {
        // La copia in cache porta un segno scritto per ultimo: senza, si rifà.
        const fs::path segno = cartella / "forgiata";
        double t_fucina = 0;
        if (!fs::exists(segno)) {
            sistema::stampa("forgio la copia piena in " + sistema::percorso_utf8(cartella) + "…");
            t_fucina = forgia_in(cartella, seme);
            sistema::scrivi_file_atomico(segno, binario::byte_di("piena\n"));
        } else {
            fs::path prova = sistema::cartella_temporanea("bench-fucina-");
            t_fucina = forgia_in(prova, seme);
            sistema::rimuovi_albero(prova, sistema::ATTESE_TEMPORANEA);
        }

        const fs::path resources = cartella / "gioco" / "MARVOLEN_Data" / "resources.assets";
        double migliore_salva = 1e30, migliore_base = 1e30;
        std::size_t misura = 0;
        std::string impronta_originale;
        for (int g = 0; g < giri; ++g) {
            auto t = Orologio::now();
            Byte b = sistema::leggi_file(resources);
            std::string h = impronta::sha256(b);
            migliore_base = std::min(migliore_base, secondi_da(t));
            misura = b.size();
            impronta_originale = h;

            t = Orologio::now();
            auto env = asset::Contenitore::apri(resources);
            Byte rifatto = serializzato::salva_come_originale(*env, env->byte_file());
            migliore_salva = std::min(migliore_salva, secondi_da(t));
            if (rifatto.size() != b.size() || impronta::sha256(rifatto) != h) {
                sistema::stampa("FERMO: il salvataggio senza modifiche non ridà resources.assets");
                return 1;
            }
        }
        const TempiContenitore c = misura_contenitore(resources, giri, impronta_originale);
        double rapporto = migliore_salva / migliore_base;
        sistema::stampa(testo::formatta(
            "resources.assets: %d byte, %d giri (il migliore di ciascuno)", misura, giri));
        char riga[256];
        std::snprintf(riga, sizeof riga, "   lettura + SHA-256:                       %8.3f s",
                      migliore_base);
        sistema::stampa(riga);
        std::snprintf(riga, sizeof riga, "   apertura + salvataggio come l'originale: %8.3f s",
                      migliore_salva);
        sistema::stampa(riga);
        std::snprintf(riga, sizeof riga, "   rapporto: %.2f (obiettivo: al massimo 3)", rapporto);
        sistema::stampa(riga);
        const double contenitore = c.apertura + c.salvataggio + c.scrittura;
        const double rapporto_copia = contenitore / c.copia_a_pezzi;
        std::snprintf(riga, sizeof riga,
                      "   apertura %.3f s, salvataggio senza modifiche %.3f s, scrittura %.3f s "
                      "(atomica, svuotata sul disco: %.3f s)",
                      c.apertura, c.salvataggio, c.scrittura, c.scrittura_atomica);
        sistema::stampa(riga);
        std::snprintf(riga, sizeof riga,
                      "   copia: a pezzi come cat %.3f s, lettura intera + scrittura degli stessi "
                      "byte %.3f s, copia_con_metadati (svuotata sul disco) %.3f s",
                      c.copia_a_pezzi, c.copia_byte, c.copia_sistema);
        sistema::stampa(riga);
        std::snprintf(riga, sizeof riga,
                      "   apertura+salvataggio+scrittura contro la copia: %.2f (obiettivo: al "
                      "massimo 3)",
                      rapporto_copia);
        sistema::stampa(riga);
        std::snprintf(riga, sizeof riga, "   fucina a piena scala: %.2f s (obiettivo: meno di 60)",
                      t_fucina);
        sistema::stampa(riga);
        std::snprintf(riga, sizeof riga,
                      "VERDETTO contenitore: apertura+salvataggio+scrittura %.3f s, copia %.3f s, "
                      "rapporto %.2f",
                      contenitore, c.copia_a_pezzi, rapporto_copia);
        sistema::stampa(riga);
        std::snprintf(riga, sizeof riga, "VERDETTO bench: rapporto %.2f, fucina %.2f s", rapporto,
                      t_fucina);
        sistema::stampa(riga);
        return rapporto <= 3 && rapporto_copia <= 3 && t_fucina < 60 ? 0 : 1;
    } catch (const std::exception& e) {
        sistema::stampa(std::string("FERMO: ") + e.what());
        return 1;
    }
}
