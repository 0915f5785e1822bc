/*
 * Packs named byte blocks into one little-endian archive, reads them back and writes them out as
 * files. Both leggi and scompatta go through leggi_viste, which checks the archive from signature
 * to last byte before returning, so a bad entry at the end stops the work before any result is
 * built or file written. The views it returns point into the caller's buffer, which must outlive
 * them. componi holds the same limits on the writing side, with ErroreValore in place of
 * ErroreFormato.
 */
#include "piattaforma/pacco/pacco.h"

#include <set>

#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/file.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/voci.h"

namespace pacco {

namespace fs = std::filesystem;

// Takes the name one slash-separated part at a time. "ui/index.html" gives "ui", then
// "index.html"; "/etc/passwd" fails at once because the part before its first slash is empty, and
// "a/" fails on the empty part after it.
bool nome_valido(std::string_view nome) {
    if (nome.empty() || nome.size() > MASSIMO_NOME) return false;
    std::size_t inizio = 0;
    while (true) {
        const std::size_t fine = nome.find('/', inizio);
        const std::string_view parte = nome.substr(
            inizio, fine == std::string_view::npos ? std::string_view::npos : fine - inizio);
        if (parte.empty() || parte == "." || parte == "..") return false;
        // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative, fall
        // below 0x20 and make every accented UTF-8 name invalid.
        for (unsigned char c : parte)
            if (c < 0x20 || c == 0x7f ||
                std::string_view("\\:<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
                return false;
        if (fine == std::string_view::npos) return true;
        inizio = fine + 1;
    }
}

namespace {

// Una voce letta senza copiarne i byte: la vista punta dentro il pacco.
struct VoceVista {
    std::string nome;
    VistaByte dati;
};

std::vector<VoceVista> leggi_viste(VistaByte dati) {
    binario::Cursore c(dati, "pacco dei dati del programma");
    const VistaByte firma = c.byte(FIRMA.size());
    if (binario::testo_di(firma) != FIRMA)
        throw ErroreFormato("pacco dei dati del programma: la firma non è " + std::string(FIRMA));
    const std::uint32_t versione = c.u32_le();
    if (versione != VERSIONE_PACCO)
        throw ErroreFormato("pacco dei dati del programma: versione " + std::to_string(versione) +
                            " (questo programma legge la " + std::to_string(VERSIONE_PACCO) + ")");
    const std::uint32_t conteggio = c.u32_le();
    if (conteggio == 0 || conteggio > MASSIMO_VOCI)
        throw ErroreFormato("pacco dei dati del programma: " + std::to_string(conteggio) +
                            " voci (da 1 a " + std::to_string(MASSIMO_VOCI) + ")");
    std::vector<VoceVista> voci;
    std::set<std::string> visti;
    for (std::uint32_t i = 0; i < conteggio; ++i) {
        // Taken before the length is read, so the error points at the start of the entry and not
        // past its name.
        const std::size_t dove = c.posizione();
        const std::uint16_t lunghezza = c.u16_le();
        std::string nome = binario::testo_di(c.byte(lunghezza));
        if (!nome_valido(nome))
            throw ErroreFormato("pacco dei dati del programma: nome di voce non ammesso al byte " +
                                std::to_string(dove));
        // The set keeps its own copy of the name, because the original is moved into the result
        // below.
        if (!visti.insert(nome).second)
            throw ErroreFormato("pacco dei dati del programma: la voce " + nome +
                                " compare due volte");
        const std::uint64_t misura = c.u64_le();
        // Compared as 64-bit values before the cast to size_t, so a huge declared size is refused
        // rather than cut down to a small one. An entry that declares 10 bytes with 4 left stops
        // here.
        if (misura > MASSIMO_DATI || misura > c.restanti())
            throw ErroreFormato("pacco dei dati del programma: la voce " + nome + " dice " +
                                std::to_string(misura) + " byte, ne restano " +
                                std::to_string(c.restanti()));
        voci.push_back({std::move(nome), c.byte(static_cast<std::size_t>(misura))});
    }
    // The count alone decides where the entries end, so leftover bytes mean that it and the
    // content disagree.
    if (!c.alla_fine())
        throw ErroreFormato("pacco dei dati del programma: " + std::to_string(c.restanti()) +
                            " byte dopo l'ultima voce");
    return voci;
}

}  // namespace

std::vector<Voce> leggi(VistaByte dati) {
    std::vector<Voce> voci;
    // The temporary vector lives until the loop ends, so its names can be moved out; the data must
    // be copied, since the views own nothing.
    for (VoceVista& v : leggi_viste(dati))
        voci.push_back({std::move(v.nome), Byte(v.dati.begin(), v.dati.end())});
    return voci;
}

Byte componi(const std::vector<Voce>& voci) {
    if (voci.empty() || voci.size() > MASSIMO_VOCI)
        throw ErroreValore("un pacco ha da 1 a " + std::to_string(MASSIMO_VOCI) + " voci");
    binario::Scrittore s(1024);
    s.byte(binario::byte_di(FIRMA));
    s.u32_le(VERSIONE_PACCO);
    s.u32_le(static_cast<std::uint32_t>(voci.size()));
    std::set<std::string> visti;
    for (const Voce& v : voci) {
        if (!nome_valido(v.nome))
            throw ErroreValore("nome di voce non ammesso nel pacco: " + v.nome);
        if (!visti.insert(v.nome).second) throw ErroreValore("voce ripetuta nel pacco: " + v.nome);
        if (v.dati.size() > MASSIMO_DATI)
            throw ErroreValore("voce troppo grande per il pacco: " + v.nome);
        // The cast loses nothing: nome_valido has already limited the name to MASSIMO_NOME, 255
        // bytes.
        s.u16_le(static_cast<std::uint16_t>(v.nome.size()));
        s.byte(binario::byte_di(v.nome));
        s.u64_le(v.dati.size());
        s.byte(v.dati);
    }
    return std::move(s).prendi();
}

void scompatta(VistaByte dati, const fs::path& cartella) {
    // I byte vanno dal pacco al file senza una copia in memoria.
    for (const VoceVista& v : leggi_viste(dati)) {
        // Joining is confined to cartella because leggi_viste has refused empty, "." and ".."
        // parts, backslashes and colons. If a later step throws, the files already written stay
        // where they are.
        const fs::path destinazione = cartella / sistema::percorso_da_utf8(v.nome);
        std::error_code e;
        sistema::crea_cartelle(destinazione.parent_path(), e);
        if (e) sistema::lancia(e, "non riesco a creare la cartella", destinazione.parent_path());
        sistema::scrivi_file_nuovo(destinazione, v.dati);
    }
}

}  // namespace pacco
