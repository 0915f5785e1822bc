#include "piattaforma/generatore/pe.h"

#include <algorithm>

namespace generatore {

namespace {

constexpr std::uint16_t MAGIA_PE32 = 0x10b;
constexpr std::uint16_t MAGIA_PE32_PIU = 0x20b;
constexpr std::size_t DIRECTORY_CLI = 14;

std::string esadecimale(std::uint32_t v) {
    static const char cifre[] = "0123456789abcdef";
    std::string s = "0x";
    bool iniziato = false;
    for (int i = 28; i >= 0; i -= 4) {
        unsigned c = (v >> i) & 0xF;
        if (c != 0 || iniziato || i == 0) {
            s += cifre[c];
            iniziato = true;
        }
    }
    return s;
}

}  // namespace

std::size_t posizione_di(const std::vector<SezionePe>& sezioni, std::uint32_t rva,
                         std::uint32_t misura, std::size_t misura_file, const std::string& nome) {
    for (const SezionePe& s : sezioni) {
        // Una sezione copre in memoria la maggiore tra misura virtuale e grezza, ma
        // solo la parte grezza esiste nel file.
        std::uint64_t inizio = s.rva;
        std::uint64_t fine = inizio + s.misura_grezza;
        if (rva < inizio || rva >= inizio + std::max(s.misura_virtuale, s.misura_grezza)) continue;
        std::uint64_t fine_richiesta = static_cast<std::uint64_t>(rva) + misura;
        if (fine_richiesta > fine) {
            throw ErroreFormato(nome + ": i dati all'indirizzo " + esadecimale(rva) +
                                " escono dalla loro sezione");
        }
        std::uint64_t pos = static_cast<std::uint64_t>(s.posizione) + (rva - s.rva);
        if (pos + misura > misura_file) {
            throw ErroreFormato(nome + ": i dati all'indirizzo " + esadecimale(rva) +
                                " vanno oltre la fine del file (a " + std::to_string(pos) + ")");
        }
        return static_cast<std::size_t>(pos);
    }
    throw ErroreFormato(nome + ": nessuna sezione contiene l'indirizzo " + esadecimale(rva));
}

ImmaginePe leggi_pe(VistaByte dati, const std::string& nome) {
    binario::Cursore c(dati, nome);
    if (c.u16_le() != 0x5A4D) {
        c.vai(0);
        c.guasto("non è un file eseguibile (manca \"MZ\")");
    }
    c.vai(0x3C);
    std::uint32_t pos_pe = c.u32_le();
    c.vai(pos_pe);
    if (c.u32_le() != 0x00004550) {
        c.vai(pos_pe);
        c.guasto("firma PE mancante");
    }
    c.salta(2);  // macchina
    std::size_t pos_numero = c.posizione();
    std::uint16_t numero_sezioni = c.u16_le();
    binario::controlla_limite(c, pos_numero, numero_sezioni, LIMITE_SEZIONI, "numero di sezioni");
    c.salta(12);
    std::uint16_t misura_facoltativa = c.u16_le();
    c.salta(2);
    std::size_t inizio_facoltativa = c.posizione();

    std::uint16_t magia = c.u16_le();
    std::size_t pos_conteggio = 0;
    if (magia == MAGIA_PE32) {
        pos_conteggio = 92;
    } else if (magia == MAGIA_PE32_PIU) {
        pos_conteggio = 108;
    } else {
        c.vai(inizio_facoltativa);
        c.guasto("intestazione facoltativa sconosciuta (magia " + esadecimale(magia) + ")");
    }
    if (misura_facoltativa < pos_conteggio + 4) {
        c.vai(inizio_facoltativa);
        c.guasto("intestazione facoltativa troppo corta");
    }
    c.vai(inizio_facoltativa + pos_conteggio);
    std::uint32_t directory = c.u32_le();
    binario::controlla_limite(c, inizio_facoltativa + pos_conteggio, directory, LIMITE_DIRECTORY,
                              "numero di directory");
    if (directory <= DIRECTORY_CLI ||
        misura_facoltativa < pos_conteggio + 4 + (DIRECTORY_CLI + 1) * 8) {
        c.vai(inizio_facoltativa);
        c.guasto("non è un assembly gestito (nessuna intestazione CLI)");
    }
    c.vai(inizio_facoltativa + pos_conteggio + 4 + DIRECTORY_CLI * 8);
    std::uint32_t rva_cli = c.u32_le();
    std::uint32_t misura_cli = c.u32_le();
    if (rva_cli == 0 || misura_cli < 16) {
        c.vai(inizio_facoltativa + pos_conteggio + 4 + DIRECTORY_CLI * 8);
        c.guasto("non è un assembly gestito (intestazione CLI vuota)");
    }

    ImmaginePe pe;
    c.vai(inizio_facoltativa + misura_facoltativa);
    pe.sezioni.reserve(numero_sezioni);
    for (std::uint16_t i = 0; i < numero_sezioni; ++i) {
        c.salta(8);
        SezionePe s;
        s.misura_virtuale = c.u32_le();
        s.rva = c.u32_le();
        s.misura_grezza = c.u32_le();
        s.posizione = c.u32_le();
        c.salta(16);
        pe.sezioni.push_back(s);
    }

    std::size_t pos_cli = posizione_di(pe.sezioni, rva_cli, 16, dati.size(), nome);
    c.vai(pos_cli + 8);
    std::uint32_t rva_metadati = c.u32_le();
    std::uint32_t misura_metadati = c.u32_le();
    if (misura_metadati < 16) {
        c.vai(pos_cli + 12);
        c.guasto("metadati CLI troppo corti");
    }
    pe.metadati = posizione_di(pe.sezioni, rva_metadati, misura_metadati, dati.size(), nome);
    pe.misura_metadati = misura_metadati;
    return pe;
}

}  // namespace generatore
